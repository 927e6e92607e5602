#include "universe/solar/base_stock.h"

#include <cstring>

#include "foundation/drexl.h"
#include "foundation/fileparse.h"
#include "story/services.h"
#include "universe/data_records.h"
#include "universe/flight/gadget_table.h"
#include "universe/kinds.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/solar/base_block.h"

namespace {

// The base whose block the following lines fill; the block stays locked while it is current.
class CurrentBase {
public:
    ~CurrentBase() { Release(); }
    void Release() {
        if (block_) DREXL_UnRequest(block_);
        block_ = nullptr;
        object_ = nullptr;
    }
    // Only an object of kind class 5 with a base block becomes current.
    void Take(int32_t id) {
        Release();
        ObjectRegistry* universe = UniverseRegistry();
        if (!universe || id < 0 || id > 0xFFFF) return;
        GalObj* object = universe->Find(static_cast<uint16_t>(id));
        if (!object || KindClassOf(object->kind) != kClassBase || object->baseBlockHandle == 0 ||
            DREXL_HandleSize(object->baseBlockHandle) < kBaseBlockSize)
            return;
        block_ = static_cast<BaseBlock*>(DREXL_RequestHandle(object->baseBlockHandle, kDrexlMustExist));
        if (block_) object_ = object;
    }
    GalObj* object() const { return object_; }
    BaseBlock* block() const { return block_; }

private:
    GalObj* object_ = nullptr;
    BaseBlock* block_ = nullptr;
};

// Whether the next word of the text begins with a digit (blanks and punctuation before it are
// passed over as the word reader does).
bool NextWordIsNumber(const FileParse& p) {
    const char* c = p.cursor;
    const char* end = p.text + p.length;
    for (; c < end; ++c) {
        const unsigned char ch = static_cast<unsigned char>(*c);
        const bool word = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
        if (word) return ch >= '0' && ch <= '9';
    }
    return false;
}

// Reads the next word; a run too long for the buffer is passed over whole and read as no word.
int ReadWord(FileParse& p, char* word) {
    const int r = p.GetWord(word, kBaseStockWordSize);
    if (r == kParseBufferFull) {
        p.GetWord(nullptr, 0);
        word[0] = 0;
        return kParseOk;
    }
    return r;
}

// The pairs of an "Armor", "Gadget" or "Hull" word; a key outside its table skips the pair.
template <class Add> void ReadPairs(FileParse& p, int keyLimit, Add add) {
    while (NextWordIsNumber(p)) {
        int32_t key = 0, amount = 0;
        if (p.GetInt(&key) != kParseOk) return;
        if (!NextWordIsNumber(p)) return;
        if (p.GetInt(&amount) != kParseOk) return;
        if (key >= 0 && key < keyLimit) add(key, amount);
    }
}

int GadgetTypeCount() {
    GadgetTable table;
    return table.Count() < kMaxGadgetTypes ? table.Count() : kMaxGadgetTypes;
}

}  // namespace

const BaseStockAdditions& MarketStockAdditions() {
    static const BaseStockAdditions additions{AddBaseFuelStock, AddBaseEnergyStock, AddBaseArmorStock,
                                              AddBaseGadgetStock, AddBaseHullStock};
    return additions;
}

void ReadBaseStockText(FileParse& p, const BaseStockAdditions& add) {
    const int gadgetTypes = GadgetTypeCount();
    p.reportErrors = 0;
    CurrentBase base;
    char word[kBaseStockWordSize];
    while (ReadWord(p, word) == kParseOk) {
        if (std::strcmp(word, "Base") == 0) {
            base.Release();
            int32_t id = 0;
            if (!NextWordIsNumber(p) || p.GetInt(&id) != kParseOk) continue;
            base.Take(id);
            continue;
        }
        if (!base.block()) continue;
        if (std::strcmp(word, "Fuel") == 0 || std::strcmp(word, "Energy") == 0) {
            int32_t amount = 0;
            if (!NextWordIsNumber(p) || p.GetInt(&amount) != kParseOk) continue;
            if (word[0] == 'F') add.fuel(*base.block(), amount);
            else add.energy(*base.block(), amount);
        } else if (std::strcmp(word, "Armor") == 0) {
            ReadPairs(p, kArmourKindCount, [&](int32_t kind, int32_t amount) { add.armor(*base.block(), kind, amount); });
        } else if (std::strcmp(word, "Gadget") == 0) {
            ReadPairs(p, gadgetTypes, [&](int32_t type, int32_t amount) {
                add.gadget(base.object(), *base.block(), base.object()->id, type, amount);
            });
        } else if (std::strcmp(word, "Hull") == 0) {
            ReadPairs(p, kBaseHullKinds, [&](int32_t kind, int32_t amount) { add.hull(*base.block(), kind, amount); });
        }
    }
}

void ReadBaseStockFile(const char* resource) {
    FileParse parser(resource, 0);
    ReadBaseStockText(parser);
}

void SetDefaultBaseStock(GalObj* base, BaseBlock& block) {
    AddBaseFuelStock(block, 2000000000);
    AddBaseEnergyStock(block, 2000000000);
    for (int type : {90, 135, 136, 137, 138, 141, 143}) AddBaseGadgetStock(base, block, 0, type, 1000);
    for (int type : {209, 211, 215, 218}) AddBaseGadgetStock(base, block, 0, type, 25);
}
