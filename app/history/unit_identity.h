#pragma once
// Which unit the engine is talking to, as read during the backup: its CID (a configuration
// entry) and its factory serial number ("EID?S").
#include <QByteArray>

class StepEngine;

struct UnitIdentity {
    QByteArray Cid;    // the CID entry's value; empty until read
    QByteArray Serial; // the factory serial; empty until read
};

UnitIdentity IdentityOf(const StepEngine& engine);
