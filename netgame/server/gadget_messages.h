#pragma once
// The client messages that switch a player's gadgets: 46 (one entry on or off) and 110 (every
// switch set again).
void InstallGadgetMessageHandlers();
