#pragma once
// Ending --repeat once the unit in hand is done: asked by Ctrl-C, or by a line "stop" on the
// standard input (how the station window asks, alike on every system). A second Ctrl-C
// interrupts the unit in hand as SIGTERM does.
class StopRequest {
public:
    StopRequest();  // takes SIGINT over
    ~StopRequest(); // gives it back
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // Reads the standard input for "stop" from now on.
    void WatchInput();
    bool Requested() const;
};
