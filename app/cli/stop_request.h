#pragma once
// Ctrl-C during --repeat: the first one asks the loop to end once the unit in hand is done;
// a second one ends the program at once, as Ctrl-C does without --repeat.
class StopRequest {
public:
    StopRequest();  // takes SIGINT over
    ~StopRequest(); // gives it back
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    bool Requested() const;
};
