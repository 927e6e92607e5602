#pragma once
// Installing gadgets on a ship as ship creation needs it: the installation of a gadget of a
// type into a bay, with its effect on the base status and the bay's free room. This is the
// least of the gadget services, kept here until they have their own home.
#include <cstdint>

#include "universe/data_records.h"
#include "universe/flight/gadgets.h"

struct GalObj;

// Entries a ship's gadget block holds, and its size.
constexpr int kGadgetBlockEntries = 128;
constexpr int32_t kGadgetBlockSize = kGadgetBlockEntries * static_cast<int32_t>(sizeof(GadgetEntry));

// Fills an entry from a type record (bay, amount and condition are set on installation).
void MakeGadgetEntry(const GadgetType& type, GadgetEntry* entry);
// Installs a gadget of the type into bay `bay` with `amount` units (-1: one pack) and the
// condition: 0 installed, -1 refused (unknown type, a bay outside the ship's bay list, no
// room left in the bay). A full gadget list is fatal ("Error 319: Attempted to overflow
// gadget limit!").
int AddGadgetOfType(GalObj* object, int type, int bay, int32_t amount, int condition);
