#pragma once
// Reading one slot's waiting messages: each kind byte is dispatched by the table of client
// message kinds, its fixed fields read here and the rest by its handler.

// How a slot's message loop ended.
enum class MessageLoopEnd {
    Drained,   // no more data waiting; no picture asked for
    Picture,   // a control record (1), a resynchronisation (16) or a login (15) asks for the picture
    Refused,   // the login was refused
    SlotGone,  // the client left or was dropped; the slot is not looked at again this frame
};

// Reads the slot's messages until one ends the loop.
MessageLoopEnd ReadClientMessages(int slot);
