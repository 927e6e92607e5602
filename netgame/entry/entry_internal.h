#pragma once
// Helpers shared by the entry and leave files.
struct ClientSlot;

// A line of the server's message log: a text identifier and a name (never a password).
void EntryLog(const char* textId, const char* name);
// Takes the slot's player object out of the game: its mirror's model copies are freed, its
// character's contracts dropped and the character freed (a stored player lives on in player
// storage), the object removed.
void RemovePlayerObject(int slot);
