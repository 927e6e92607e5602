/*
 * Answers per-kind questions about the object record and keeps status values in range. Both
 * lookups switch on the kind and treat an unlisted one as having no block or no reference, except
 * that the auxiliary size also checks for stations by class. A new kind that carries either must
 * therefore be entered here.
 */
#include "universe/galobj.h"

#include "universe/kinds.h"

int32_t AuxMemSizeForKind(uint8_t kind) {
    switch (kind) {
    case 0:
    case 28: return kPlayerPilotStateSize;
    case 1:
    case 43:
    case 47:
    case 54:
    case 56: return kAIRecordSize;
    case 19:
    case 40: return kGateRecordSize;
    case 45: return kDefencePodRecordSize;
    default: return KindClassOf(kind) == 5 ? kAIRecordSize : 0;  // stations carry an AIRecord
    }
}

int TailReferenceOffsets(uint8_t kind, int out[2]) {
    switch (kind) {
    case 48:
    case 54: out[0] = kBoardingPodTarget; return 1;
    case 4: out[0] = kTailTarget; return 1;
    case 12:
    case 13:
    case 14:
    case 20:
    case 52: out[0] = kTailTarget; out[1] = kTailSecond; return 2;
    case 15:
    case 31:
    case 43:
    case 44:
    case 62: out[0] = kTailTarget; return 1;
    default: return 0;
    }
}

void ClampShipStatus(ShipStatus& s, bool distress) {
    auto atLeast = [&](int i, int32_t lo) { if (s.v[i] < lo) s.v[i] = lo; };
    if (s.v[kSvLifeSupport] < 0) s.v[kSvLifeSupport] = 0;
    if (s.v[kSvLifeSupport] > kLifeSupportFull) s.v[kSvLifeSupport] = kLifeSupportFull;
    atLeast(kSvConcealment, distress ? 1 : 2);
    atLeast(kSvConcealment2, 1);
    atLeast(kSvStressLimit, 100);
    atLeast(kSvEnergy, 0);
    atLeast(kSvFuel, 0);
    // The maximum is raised to 0 before the charge is cut to it: a maximum of -5 with charge 10
    // ends as 0 and 0.
    atLeast(kSvMaxWeaponCharge, 0);
    if (s.v[kSvWeaponCharge] > s.v[kSvMaxWeaponCharge]) s.v[kSvWeaponCharge] = s.v[kSvMaxWeaponCharge];
    atLeast(kSvWeaponCharge, 0);
}
