#pragma once
// Which unit the engine is talking to, as read during the backup: its CID (a configuration
// entry) and its factory serial number ("EID?S"); empty until read.
#include "app/unit_identity.h"

class StepEngine;

UnitIdentity IdentityOf(const StepEngine& engine);
