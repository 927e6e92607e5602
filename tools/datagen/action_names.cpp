// The names of the 95 control actions, in action order (action 0 has none): the words the
// bindings source uses. The data check compares them with the game's own action table.
#include "tools/datagen/action_names.h"

namespace datagen {

const char* const kActionNames[kBindingActions] = {
    "", "PitchUp", "PitchDown", "YawLeft", "YawRight", "RollLeft", "RollRight", "IncThrust",
    "DecThrust", "InertiaToggle", "FlightLock", "ThrusterForward", "ThrusterReverse",
    "ThrusterLeft", "ThrusterRight", "ThrusterUp", "ThrusterDown", "StopShip", "Pitch", "Yaw",
    "Roll", "ThrustLevel", "ZThrust", "XThrust", "YThrust", "FireWeapon", "SelectWeapon",
    "ToggleMultifire", "FireFlare", "IncScan", "DecScan", "NextTarget", "ClosestTarget",
    "TargetCenter", "TargetIncoming", "TargetNextMissle", "TargetNextEarth", "TargetNextMars",
    "TargetNextMarauder", "TargetNextOther", "PreviousTarget", "TargetNSub", "TargetNoSub",
    "TargetNTurret", "TargetLastComm", "MainPower", "Dock", "TrasmitAudio", "StartTalkMode",
    "StartCommandMode", "StartCommCommand", "Navigation", "Engineering", "Communications",
    "PersonalInfo", "ActivateGates", "SelfDestruct", "RequestAssist", "CycleMFD1", "CycleMFD2",
    "CommCommand1", "CommCommand2", "CommCommand3", "CommCommand4", "CommCommand5", "CommCommand6",
    "CommCommand7", "AuxDevice1", "AuxDevice2", "AuxDevice3", "AuxDevice4", "AuxDevice5", "Front",
    "Left", "Right", "Rear", "Up", "Down", "Chase", "Weapon", "Target", "TargetChase", "IncZoom",
    "DecZoom", "Escape", "Pause", "Screenshot", "FramerateCounter", "DemoRecordToggle",
    "ServerDiag", "GodOn", "GodOff", "BOOM", "Interphasic", "BeginPlot",
};

}  // namespace datagen
