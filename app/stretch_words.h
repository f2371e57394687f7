#pragma once
// The engine's stretches and endings by name (as the history and the event stream give them)
// and in words (as a technician reads them).
#include "app/engine_outcome.h"

#include <QString>

// "Download", "FactoryRestore": the enumerator's own name.
QString StretchName(EngineStretch stretch);
// "sending the blocks"; empty for Idle and the time-out report, which are no work of their own.
QString StretchWords(EngineStretch stretch);
// "Complete", "TimedOut"; empty for None.
QString EndingName(EngineEnding ending);
