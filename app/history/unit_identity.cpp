#include "app/history/unit_identity.h"

#include "app/step_engine.h"
#include "link/short_string.h"

UnitIdentity IdentityOf(const StepEngine& engine) {
    UnitIdentity identity;
    const int count = qMin<int>(engine.Config.ConfigCount, ConfigCapacity);
    for (int i = 1; i <= count; ++i) {
        const QByteArray& entry = engine.Config.ConfigReplies[i];
        // "CID=" and the value; a "CID#" or "CID?" reply holds none.
        if (entry.startsWith("CID=")) {
            identity.Cid = ShortString::Copy(entry, 5, 255).trimmed();
            break;
        }
    }
    // Rewritten into its set command once read: "EID=S" and the serial.
    if (engine.FactoryQueries[2].startsWith("EID=S"))
        identity.Serial = ShortString::Copy(engine.FactoryQueries[2], 6, 255).trimmed();
    return identity;
}
