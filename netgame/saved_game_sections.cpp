// The universe's sections of a saved game: objects, characters, relations, unique ids, stored
// players and globals. Records refer to objects by unique id already, so saving copies them;
// loading checks every size and count against the bytes it has and, once the objects are all
// in, turns every reference that names no live object into none.
#include <cstring>
#include <iterator>

#include "ai/services.h"
#include "foundation/drexl.h"
#include "foundation/entrylist.h"
#include "foundation/settings.h"
#include "netgame/entry/entry.h"
#include "netgame/entry/player_storage.h"
#include "netgame/loops/game_state.h"
#include "netgame/saved_game_io.h"
#include "netgame/server/server.h"
#include "story/services.h"
#include "universe/services.h"

namespace savegame {

// ---- The body writer and reader ----------------------------------------------------------------

SaveOut::SaveOut(size_t capacity) : capacity_(capacity), work_(std::make_unique<CompressWork>()) {}
SaveOut::~SaveOut() = default;

// Appends at the end of the same buffer that Block packs into, so raw pieces and blocks stand in
// the file in the order of the calls. It returns true even for a size of zero; the bool lets it be
// chained with calls that can fail.
bool SaveOut::Raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    file_.insert(file_.end(), p, p + size);
    return true;
}

bool SaveOut::Block(const uint8_t* data, size_t size) {
    // The size limit matches the one ReadBlock enforces, so a block that could not be read back is
    // refused while saving. It also makes the narrowing to 32 bits below lossless.
    if (directory_.size() >= capacity_ || size > kMaxBlockBytes) return false;
    ArchiveEntry entry;
    VectorSink sink(file_);
    if (CompressBlock(data, static_cast<uint32_t>(size), sink, &entry, nullptr, work_.get()) != kCompressOk) return false;
    entry.reserved = 0;
    // ReadBlock finds a block by its running position and its place in the directory, so no offset
    // is recorded here.
    entry.fileOffset = 0;
    directory_.push_back(entry);
    return true;
}

bool SaveOut::Pieces(const SavePieces& pieces) {
    for (const SavePiece& piece : pieces) {
        // The piece's own flag chooses between a packed block and plain bytes. The first failure
        // stops the loop with the earlier pieces already appended, so the caller has to give up
        // the whole body rather than go on with it.
        if (piece.block ? !Block(piece.bytes.data(), piece.bytes.size()) : !Raw(piece.bytes.data(), piece.bytes.size()))
            return false;
    }
    return true;
}

bool SaveIn::ReadRaw(void* out, size_t size) {
    // Compares with what is left instead of adding to the position, so a huge size cannot wrap
    // round. This relies on position_ not passing end_. With position 90 and end 100, a request
    // for 12 bytes fails and the position stays at 90.
    if (size > end_ - position_) return false;
    if (size) std::memcpy(out, data_ + position_, size);
    position_ += size;
    return true;
}

bool SaveIn::ReadBlock(std::vector<uint8_t>& out, size_t maxSize) {
    if (next_ >= directory_.size()) return false;
    const ArchiveEntry& entry = directory_[next_];
    // Both ceilings are tested before the buffer is sized, so a damaged directory entry cannot ask
    // for an enormous allocation. A caller that knows the exact size passes it as maxSize and then
    // checks for a shorter result itself.
    if (entry.unpackedSize > maxSize || entry.unpackedSize > kMaxBlockBytes) return false;
    if (entry.storedSize > end_ - position_) return false;
    if (entry.storedSize > entry.unpackedSize + 4096) return false;  // no packing grows a block so
    out.assign(entry.unpackedSize, 0);
    if (DecompressBuffer(data_ + position_, entry, out.data()) != kDecompressOk) return false;
    // Position and directory index move together, and after a successful unpack. Raw pieces share
    // the same position, so the caller must ask for raw pieces and blocks in exactly the order
    // they were written.
    position_ += entry.storedSize;
    ++next_;
    return true;
}

namespace {

// ---- Little helpers ------------------------------------------------------------------------------

uint32_t Live(uint32_t id) { return id != 0 && GetObjectByUniqueId(id) ? id : 0; }

// Copies the bytes instead of casting the pointer, because many of the offsets used here, such as
// 1995 in a pilot state or 1 in a turret state, are not multiples of four.
uint32_t WordAt(const void* base, size_t offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, 4);
    return v;
}
void SetWordAt(void* base, size_t offset, uint32_t v) { std::memcpy(static_cast<uint8_t*>(base) + offset, &v, 4); }
void ResolveWordAt(void* base, size_t offset) { SetWordAt(base, offset, Live(WordAt(base, offset))); }

uint16_t HandleAt(const GalObj& o, size_t offset) {
    uint16_t h;
    std::memcpy(&h, reinterpret_cast<const uint8_t*>(&o) + offset, 2);
    return h;
}
void SetHandleAt(GalObj& o, size_t offset, uint16_t h) { std::memcpy(reinterpret_cast<uint8_t*>(&o) + offset, &h, 2); }

void Append(std::vector<uint8_t>& out, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}
void AppendU32(std::vector<uint8_t>& out, uint32_t v) { Append(out, &v, 4); }

// Reads from a block in memory with every length checked.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    size_t Left() const { return size - at; }
    bool Take(void* out, size_t n) {
        if (n > Left()) return false;
        if (n) std::memcpy(out, data + at, n);
        at += n;
        return true;
    }
    bool U32(uint32_t& v) { return Take(&v, 4); }
    bool U8(uint8_t& v) { return Take(&v, 1); }
    // Returns a pointer into the block itself, so it is good for as long as the caller's buffer is
    // left alone. Null means too few bytes were left, and the cursor has then not moved. Skipping
    // zero bytes succeeds.
    const uint8_t* Skip(size_t n) {
        if (n > Left()) return nullptr;
        const uint8_t* p = data + at;
        at += n;
        return p;
    }
};

// The handles of an object's blocks in the order their contents follow the image.
constexpr size_t kModelState = offsetof(GalObj, modelStateHandle);
constexpr size_t kModelDiff = offsetof(GalObj, modelDiffHandle);
constexpr size_t kAux = offsetof(GalObj, auxHandle);
constexpr size_t kSystems = offsetof(GalObj, systemsHandle);
constexpr size_t kBays = offsetof(GalObj, baysHandle);
constexpr size_t kGadgets = offsetof(GalObj, gadgetsHandle);
constexpr size_t kTurrets = offsetof(GalObj, turretHandle);
constexpr size_t kTurretStates = offsetof(GalObj, turret2Handle);
constexpr size_t kBaseBlock = offsetof(GalObj, baseBlockHandle);
constexpr size_t kStoredShips = offsetof(GalObj, storedShipHandle);
// ParseObjectBlock refers to these by position: 0 is the model state, 1 the model diff, and so on
// to 9 for the stored ships. A change of order here has to be made in its present[] indices as
// well.
constexpr size_t kAllHandles[] = {kModelState, kModelDiff, kAux,        kSystems,   kBays,
                                  kGadgets,    kTurrets,   kTurretStates, kBaseBlock, kStoredShips};

// The model state is a header whose last word, at offset 72, counts the parts that follow. Three
// parts give 76 + 3 * 24 = 148 bytes.
constexpr size_t kModelStateHeader = 76;
constexpr size_t kModelStatePart = 24;
// The last header byte, at offset 260, is the count of four-byte items that follow. A count of 5
// gives 261 + 20 = 281 bytes.
constexpr size_t kSystemsHeader = 261;
constexpr size_t kBayBytes = 41;
constexpr size_t kGadgetBytes = 30;
constexpr size_t kTurretBytes = 12;
constexpr size_t kTurretStateBytes = 7;
constexpr size_t kSnapshotBytes = sizeof(ShipSnapshot);
// The pilot state's reference words.
constexpr size_t kPilotReferences[] = {1995, 2002, 2142, 2549};

bool IsPilotStateKind(uint8_t kind) { return kind == 0 || kind == 28; }
bool IsGateKind(uint8_t kind) { return kind == 19 || kind == 40; }
bool IsAIRecordKind(uint8_t kind) {
    // The kinds whose auxiliary blocks have another layout are ruled out first. Any other kind
    // counts as having an AI record when its block size is that of one, so the size alone does not
    // decide.
    return !IsPilotStateKind(kind) && !IsGateKind(kind) && kind != 45 && AuxMemSizeForKind(kind) == kAIRecordSize;
}

// A locked view of a block, given back at the end of the scope.
class Locked {
public:
    // A handle of 0 gives a null pointer and a size of 0, so callers that test the size before
    // touching the data need no separate check for a missing block.
    explicit Locked(uint16_t handle)
        : data_(handle ? static_cast<uint8_t*>(DREXL_RequestHandle(handle, kDrexlMustExist)) : nullptr),
          size_(handle ? static_cast<size_t>(DREXL_HandleSize(handle)) : 0) {}
    ~Locked() {
        if (data_) DREXL_UnRequest(data_);
    }
    // A copy would give the same request back twice, once from each destructor.
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_;
    size_t size_;
};

// A new block holding the bytes; its handle goes into the object.
void NewBlockAt(GalObj& o, size_t handleOffset, const uint8_t* bytes, size_t size) {
    // An empty block is not created and the handle stays 0. An object whose file image marks
    // turrets as present but has a turretFlag of 0 therefore loads with no turret block at all.
    if (size == 0) return;
    uint16_t handle = 0;
    void* block = DREXL_NewHandle(&handle, static_cast<int32_t>(size));
    if (bytes) std::memcpy(block, bytes, size);
    else std::memset(block, 0, size);
    DREXL_UnRequest(block);
    SetHandleAt(o, handleOffset, handle);
}

}  // namespace

// ---- Section 1: objects --------------------------------------------------------------------------

bool BuildObjectBlock(const GalObj& object, bool inUniverse, std::vector<uint8_t>& out) {
    // The buffer is reused from object to object, so it starts empty. The image goes first and the
    // blocks follow in the order of kAllHandles; ParseObjectBlock has to take them in the same
    // order, since nothing in the stream labels them. On false the buffer holds a partial block
    // that must not be written.
    out.clear();
    GalObj image;
    // All the changes below are made to this copy. The live object keeps its real handles, which
    // the code further down still needs to reach the blocks.
    std::memcpy(&image, &object, sizeof image);
    image.lastAttacker = 0;
    image.neighbourRegistry = 0;  // the registry is the process's own
    // Four bytes of a kind 0 object are cleared when it is saved from the universe. A stored
    // player's ship is built with inUniverse false and keeps them.
    if (inUniverse && image.kind == 0) std::memset(reinterpret_cast<uint8_t*>(&image) + 113, 0, 4);
    // In the file a handle says only whether its block follows.
    for (size_t h : kAllHandles)
        if (HandleAt(image, h)) SetHandleAt(image, h, 1);
    Append(out, &image, sizeof image);

    // The model diff has no step of its own in this function. Its handle is saved as a mark in the
    // image, and the reader makes the block again from the model state.
    if (uint16_t h = object.modelStateHandle) {
        Locked block(h);
        if (block.size() < kModelStateHeader) return false;
        const uint64_t parts = WordAt(block.data(), 72);
        // Worked out in 64 bits so that a bad part count cannot wrap to a small size. In 32 bits
        // 178956971 parts would come to 8 bytes plus the header and pass the check below.
        const uint64_t size = kModelStateHeader + kModelStatePart * parts;
        if (size > block.size()) return false;
        AppendU32(out, static_cast<uint32_t>(size));
        Append(out, block.data(), size);
    }
    if (uint16_t h = object.auxHandle) {
        const int32_t want = AuxMemSizeForKind(object.kind);
        if (want <= 0) return false;  // an auxiliary block this kind has no saved form for
        Locked block(h);
        if (block.size() < size_t(want)) return false;
        // An AI record goes out in a saved form made by its own writer, other blocks as they are
        // in memory. Both take exactly the bytes that AuxMemSizeForKind gives for the kind, which
        // is how the reader knows the length without a stored size.
        if (IsAIRecordKind(object.kind)) {
            uint8_t saved[kAIRecordSize];
            WriteAIRecordSavedForm(*reinterpret_cast<const AIRecord*>(block.data()), saved);
            Append(out, saved, sizeof saved);
        } else {
            Append(out, block.data(), size_t(want));
        }
    }
    if (uint16_t h = object.systemsHandle) {
        Locked block(h);
        if (block.size() < kSystemsHeader) return false;
        const uint8_t count = block.data()[260];
        const size_t size = kSystemsHeader + 4 * size_t(count);
        if (size > block.size()) return false;
        // The count is written ahead of the block although the block holds it too. The reader
        // needs it to know the length, and then checks that the two agree.
        out.push_back(count);
        Append(out, block.data(), size);
    }
    if (uint16_t h = object.baysHandle) {
        Locked block(h);
        // The number of bays comes from the size of the block, and a remainder is left out. A
        // block of 100 bytes gives 2 bays and 82 saved bytes. The count must fit the single byte
        // written before them.
        const size_t count = block.size() / kBayBytes;
        if (count > 255) return false;
        out.push_back(uint8_t(count));
        Append(out, block.data(), count * kBayBytes);
    }
    if (uint16_t h = object.gadgetsHandle) {
        Locked block(h);
        const size_t count = block.size() / kGadgetBytes;
        if (count > 255) return false;  // more gadgets than the count byte holds
        out.push_back(uint8_t(count));
        Append(out, block.data(), count * kGadgetBytes);
    }
    if (uint16_t h = object.turretHandle) {
        Locked block(h);
        // No count is written here, because the reader takes turretFlag from the image it has
        // already read. A value of 3 means 36 bytes of turrets and 21 bytes of turret states.
        const size_t size = kTurretBytes * object.turretFlag;
        if (size > block.size()) return false;
        Append(out, block.data(), size);
    }
    if (uint16_t h = object.turret2Handle) {
        Locked block(h);
        const size_t size = kTurretStateBytes * object.turretFlag;
        if (size > block.size()) return false;
        Append(out, block.data(), size);
    }
    if (uint16_t h = object.baseBlockHandle) {
        Locked block(h);
        if (block.size() < size_t(kBaseBlockSize)) return false;
        Append(out, block.data(), size_t(kBaseBlockSize));
    }
    if (uint16_t h = object.storedShipHandle) {
        Locked block(h);
        const size_t size = kSnapshotBytes * object.storedShipCount;
        if (size > block.size()) return false;
        Append(out, block.data(), size);
    }
    return true;
}

// Overwrites the whole record, so it must own no blocks on entry: their handles would be lost.
// After success the blocks belong to the record, but its references are still as saved and need
// ResolveObjectReferences. After failure the blocks made so far are freed, and the record itself
// remains the caller's.
bool ParseObjectBlock(const uint8_t* data, size_t size, GalObj& o) {
    Cursor in{data, size};
    if (!in.Take(&o, sizeof o)) return false;
    bool present[std::size(kAllHandles)];
    for (size_t i = 0; i < std::size(kAllHandles); ++i) {
        present[i] = HandleAt(o, kAllHandles[i]) != 0;
        // In the file these words are marks, not handles of this process. They have to be zero
        // before fail can run, or FreeObjectBlocks would be given numbers that belong to nothing
        // or to another object's block.
        SetHandleAt(o, kAllHandles[i], 0);
    }
    o.neighbourRegistry = 0;
    auto fail = [&] {
        FreeObjectBlocks(&o);
        return false;
    };
    if (o.kind >= kObjectKindCount) return fail();
    size_t modelStateSize = 0;
    if (present[0]) {
        uint32_t s;
        // The size must be a header plus whole parts, and the part count inside the block must
        // agree with it. 148 passes with a count of 3, since (148 - 76) / 24 = 3, while 149 is
        // refused.
        if (!in.U32(s) || s < kModelStateHeader || (s - kModelStateHeader) % kModelStatePart != 0) return fail();
        const uint8_t* bytes = in.Skip(s);
        if (!bytes || WordAt(bytes, 72) != (s - kModelStateHeader) / kModelStatePart) return fail();
        NewBlockAt(o, kModelState, bytes, s);
        modelStateSize = s;
    }
    if (present[1]) {
        // Not stored: a cleared block of the model state's size with its two counts.
        if (!present[0]) return fail();
        // The part count at 72 is copied so that the block describes its own length correctly. The
        // rest stays zero apart from the word at 4.
        std::vector<uint8_t> diff(modelStateSize, 0);
        Locked state(o.modelStateHandle);
        std::memcpy(diff.data() + 4, state.data() + 4, 4);
        std::memcpy(diff.data() + 72, state.data() + 72, 4);
        NewBlockAt(o, kModelDiff, diff.data(), diff.size());
    }
    if (present[2]) {
        const int32_t want = AuxMemSizeForKind(o.kind);
        if (want <= 0) return fail();  // an auxiliary block this kind cannot have
        const uint8_t* bytes = in.Skip(size_t(want));
        if (!bytes) return fail();
        NewBlockAt(o, kAux, bytes, size_t(want));
    }
    if (present[3]) {
        uint8_t count;
        if (!in.U8(count)) return fail();
        const size_t n = kSystemsHeader + 4 * size_t(count);
        const uint8_t* bytes = in.Skip(n);
        if (!bytes || bytes[260] != count) return fail();
        NewBlockAt(o, kSystems, bytes, n);
    }
    const struct {
        int index;
        size_t handle;
        size_t unit;
    } counted[] = {{4, kBays, kBayBytes}, {5, kGadgets, kGadgetBytes}};
    // The table lists bays before gadgets because that is their order in the stream. Each group is
    // a count byte followed by that many units.
    for (const auto& c : counted) {
        if (!present[c.index]) continue;
        uint8_t count;
        if (!in.U8(count)) return fail();
        const uint8_t* bytes = in.Skip(c.unit * count);
        if (!bytes) return fail();
        NewBlockAt(o, c.handle, bytes, c.unit * count);
    }
    const struct {
        int index;
        size_t handle;
        size_t size;
    } fixed[] = {{6, kTurrets, kTurretBytes * o.turretFlag},
                 {7, kTurretStates, kTurretStateBytes * o.turretFlag},
                 {8, kBaseBlock, size_t(kBaseBlockSize)},
                 {9, kStoredShips, kSnapshotBytes * o.storedShipCount}};
    // These sizes come from the image and from constants, not from the stream. A wrong turretFlag
    // or storedShipCount thus shows as too few bytes here or as bytes left over at the end.
    for (const auto& f : fixed) {
        if (!present[f.index]) continue;
        const uint8_t* bytes = in.Skip(f.size);
        if (!bytes) return fail();
        NewBlockAt(o, f.handle, bytes, f.size);
    }
    // Left-over bytes mean that the image and the contents disagree about what is present, so the
    // object is refused even though each part could be read.
    if (in.Left() != 0) return fail();
    return true;
}

// Needs the universe to be filled first, since a reference to an object that is not entered yet
// looks the same as a dead one. It changes the object's blocks in place, and tests their sizes
// before using fixed offsets.
void ResolveObjectReferences(GalObj& o) {
    o.graceObject = Live(o.graceObject);
    o.dockedAt = Live(o.dockedAt);
    o.headingGate = Live(o.headingGate);
    int tail[2];
    const int n = TailReferenceOffsets(o.kind, tail);
    for (int i = 0; i < n; ++i) SetTailU32(o, tail[i], Live(GetTailU32(o, tail[i])));
    if (o.auxHandle) {
        Locked aux(o.auxHandle);
        if (IsPilotStateKind(o.kind) && aux.size() >= size_t(kPlayerPilotStateSize)) {
            for (size_t at : kPilotReferences) ResolveWordAt(aux.data(), at);
        } else if (IsAIRecordKind(o.kind) && aux.size() >= size_t(kAIRecordSize)) {
            auto* record = reinterpret_cast<AIRecord*>(aux.data());
            // References are cleared before the record is validated, so the validation sees the
            // values that will stay.
            ResolveAIRecordReferences(*record);
            ValidateAIRecordAfterLoad(*record);
        } else if (IsGateKind(o.kind) && aux.size() >= size_t(kGateRecordSize)) {
            uint8_t* g = aux.data();
            for (int list = 0; list < 2; ++list) {
                // Two lists of up to 16 words lie at 0 and 64, with their count bytes at 128 and
                // 129. Entry 2 of the second list is at 64 + 8 = 72. A count of 40 is cut to 16,
                // as the loop would otherwise run out of its list and rewrite unrelated bytes.
                uint8_t& count = g[128 + list];
                if (count > 16) count = 16;
                for (int i = 0; i < count; ++i) ResolveWordAt(g, size_t(64 * list + 4 * i));
            }
        } else if (o.kind == 45 && aux.size() >= size_t(kDefencePodRecordSize)) {
            ResolveWordAt(aux.data(), 2);
            ResolveWordAt(aux.data(), 6);
        }
    }
    if (o.turret2Handle) {
        Locked states(o.turret2Handle);
        // Steps by the size of the block, not by turretFlag. The reference follows the first byte
        // of each state, so a block of 21 bytes has its words at 1, 8 and 15.
        for (size_t at = 0; at + kTurretStateBytes <= states.size(); at += kTurretStateBytes) ResolveWordAt(states.data(), at + 1);
    }
    if (o.baseBlockHandle) {
        Locked base(o.baseBlockHandle);
        if (base.size() >= size_t(kBaseBlockSize)) {
            uint8_t* b = base.data();
            const struct {
                size_t words;
                size_t count;
                uint8_t capacity;
            } lists[] = {{0, 128, 16}, {64, 129, 16}, {1268, 1292, 6}};
            for (const auto& l : lists) {
                // The count is cut before it is used, because each list ends where other data
                // begins. The third one holds six words from 1268 and ends at 1292, which is its
                // own count byte.
                if (b[l.count] > l.capacity) b[l.count] = l.capacity;
                for (int i = 0; i < b[l.count]; ++i) ResolveWordAt(b, l.words + 4 * size_t(i));
            }
        }
    }
    if (o.storedShipHandle) {
        Locked ships(o.storedShipHandle);
        for (size_t at = 0; at + kSnapshotBytes <= ships.size(); at += kSnapshotBytes) ResolveWordAt(ships.data(), at + 60);
    }
}

int CountSavedObjects() {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return 0;
    std::vector<GalObj*> objects;
    universe->AppendObjects(kGroupAll, objects);
    int n = 0;
    // Must leave out the same kind as WriteObjects does, or this number would differ from the
    // count stored in the section.
    for (const GalObj* o : objects) n += o->kind != kSpectatorKind;
    return n;
}

bool WriteObjects(SaveOut& out) {
    std::vector<GalObj*> objects;
    if (ObjectRegistry* universe = UniverseRegistry()) universe->AppendObjects(kGroupAll, objects);
    std::vector<const GalObj*> saved;
    for (const GalObj* o : objects)
        if (o->kind != kSpectatorKind) saved.push_back(o);
    // The count stands as a raw word before the blocks, so the reader can judge it before it
    // unpacks anything.
    out.RawU32(static_cast<uint32_t>(saved.size()));
    std::vector<uint8_t> block;
    for (const GalObj* o : saved) {
        if (!BuildObjectBlock(*o, true, block) || !out.Block(block.data(), block.size())) return false;
    }
    return true;
}

bool ReadObjects(SaveIn& in) {
    ObjectRegistry* universe = UniverseRegistry();
    uint32_t count;
    if (!universe || !in.ReadU32(count)) return false;
    // Every object is a block of at least a few bytes.
    if (count > 65536 || count > in.BytesLeft()) return false;
    std::vector<uint8_t> block;
    for (uint32_t i = 0; i < count; ++i) {
        if (!in.ReadBlock(block, kMaxBlockBytes)) return false;
        // The object belongs to this function until the registry takes it. ParseObjectBlock frees
        // its own blocks when it fails, so there the record alone is deleted; after it has
        // succeeded, a refusal has to free the blocks as well.
        auto* o = new GalObj;
        std::memset(o, 0, sizeof *o);
        if (!ParseObjectBlock(block.data(), block.size(), *o)) {
            delete o;
            return false;
        }
        // The unique id carries the id; a second object under an id is a damaged file.
        if ((o->uniqueId & 0xFFFF) != o->id || o->uniqueId == 0 || universe->Find(o->id)) {
            FreeObjectBlocks(o);
            delete o;
            return false;
        }
        // The parsed image has no registry, so the object gets a new one before it is linked with
        // its neighbours.
        o->neighbourRegistry = NewNeighbourRegistry();
        LinkNeighbours(o);
        universe->Add(o);
    }
    std::vector<GalObj*> all;
    universe->AppendObjects(kGroupAll, all);
    // Done after the loop because objects may refer to later ones. If the first object is docked
    // at the fifth, resolving it as soon as it was read would clear a reference that is perfectly
    // good.
    for (GalObj* o : all) ResolveObjectReferences(*o);
    return true;
}

void ResolvePlotReferences() {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return;
    std::vector<GalObj*> objects;
    universe->AppendObjects(kGroupS | kGroupO, objects);
    for (GalObj* o : objects) {
        if (!o->auxHandle || !IsAIRecordKind(o->kind)) continue;
        Locked aux(o->auxHandle);
        if (aux.size() < size_t(kAIRecordSize)) continue;
        // The plot lookup of the story's sections: the tree, then the contracts' plots.
        const uint32_t serial = WordAt(aux.data(), 2768);
        // ResolveObjectReferences leaves this word alone, because the plots are restored after the
        // objects. A serial of 0 already means none and is not looked up.
        if (serial) SetWordAt(aux.data(), 2768, uint32_t(ResolveSavedPlotSerial(int32_t(serial))));
    }
}

// ---- Section 3: characters -----------------------------------------------------------------------

namespace {

constexpr size_t kHistoryBytes = sizeof(HistoryRecord);
constexpr size_t kKnowledgeBytes = sizeof(KnowledgeRecord);
constexpr size_t kBountyBytes = sizeof(BountyEntry::Record);

// Entries of another type in the list are passed over, and a missing list gives an empty result.
// Callers save the size of this vector as the count, so the count matches the records that are
// written.
template <class Entry> std::vector<Entry*> EntriesOf(uint32_t handle) {
    std::vector<Entry*> entries;
    if (EntryList* list = CharacterList(handle))
        for (ListEntry* e = list->First(); e; e = e->next)
            if (auto* typed = dynamic_cast<Entry*>(e)) entries.push_back(typed);
    return entries;
}

// A character's record: the image with its list words as counts, then the lists and its block.
bool BuildCharacterRecord(const UniverseCharacter& c, bool stored, std::vector<uint8_t>& out) {
    // Appends to out without clearing it. WriteCharacters relies on that to gather all characters
    // in one block, and WriteStoredPlayers to put the character behind its storage record.
    UniverseCharacter image;
    std::memcpy(&image, &c, sizeof image);
    const auto history = EntriesOf<HistoryEntry>(c.historyList);
    const auto bounties = EntriesOf<BountyEntry>(c.bountyList);
    // The contract list goes by the serials of the contracts it refers to; a stored player's
    // contracts live in its storage record, so its list is always empty here.
    std::vector<int32_t> contracts;
    if (!stored)
        if (EntryList* list = CharacterList(c.contractList)) contracts = ContractReferenceSerials(*list);
    image.historyList = static_cast<uint32_t>(history.size());
    image.contractList = static_cast<uint32_t>(contracts.size());
    image.bountyList = static_cast<uint32_t>(bounties.size());
    if (stored) image.ship = 0;
    // As with objects, the handle becomes a mark that the block follows. The real handle is read
    // from c further down.
    if (image.auxHandle) image.auxHandle = 1;
    Append(out, &image, sizeof image);
    for (HistoryEntry* e : history) Append(out, &e->record(), kHistoryBytes);
    for (const int32_t serial : contracts) Append(out, &serial, sizeof serial);
    for (BountyEntry* e : bounties) Append(out, &e->record(), kBountyBytes);
    if (!c.auxHandle) return true;
    Locked aux(c.auxHandle);
    if (c.state == 3) {
        if (aux.size() < sizeof(PilotRecord)) return false;
        PilotRecord pilot;
        std::memcpy(&pilot, aux.data(), sizeof pilot);
        std::vector<KnowledgeEntry*> knowledge;
        // The knowledge list is followed only for a dynamic pilot. For others the count saved in
        // its place is 0.
        if (pilot.dynamic) knowledge = EntriesOf<KnowledgeEntry>(pilot.knowledgeList);
        pilot.knowledgeList = static_cast<uint32_t>(knowledge.size());
        Append(out, &pilot, sizeof pilot);
        for (KnowledgeEntry* e : knowledge) Append(out, &e->record(), kKnowledgeBytes);
        return true;
    }
    if (c.state == 4) {
        const int32_t n = c.conversationCount;
        // The sign is tested first, because a negative count turned into size_t would become
        // enormous.
        if (n < 0 || size_t(n) * kConversationStateSize > aux.size()) return false;
        Append(out, aux.data(), size_t(n) * kConversationStateSize);
        return true;
    }
    return false;  // a block of a state that has none
}

template <class Make> bool FillList(uint32_t handle, Cursor& in, uint32_t count, size_t unit, Make make) {
    EntryList* list = CharacterList(handle);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* bytes = in.Skip(unit);
        // Entries already made belong to the list, so a caller that gets false frees them by
        // freeing the character's lists. A count of 0 succeeds even without a list.
        if (!bytes || !list) return false;
        list->PushFront(make(bytes));
    }
    return true;
}

// Reads one record into c (a cleared record): its lists and block are new; false for a damaged
// record, with whatever was made freed again.
bool ParseCharacterRecord(Cursor& in, UniverseCharacter& c, bool stored) {
    if (!in.Take(&c, sizeof c)) return false;
    const uint32_t histories = c.historyList, contracts = c.contractList, bounties = c.bountyList;
    const bool hasAux = c.auxHandle != 0;
    // The file has counts in these words. They are cleared before the first return that follows,
    // so they cannot be taken for list handles by whoever holds the record.
    c.historyList = c.contractList = c.bountyList = 0;
    c.auxHandle = 0;
    if (c.state != 1 && c.state != 3 && c.state != 4) return false;
    // Divides the bytes left instead of multiplying the counts, which could overflow. This bounds
    // each count before anything is allocated; the three together are checked as the records are
    // taken.
    if (histories > in.Left() / kHistoryBytes || bounties > in.Left() / kBountyBytes || contracts > in.Left() / 4)
        return false;
    c.location = Live(c.location);
    c.ship = stored ? 0 : Live(c.ship);
    c.historyList = NewCharacterList();
    c.bountyList = NewCharacterList();
    if (!stored) c.contractList = NewCharacterList();
    auto fail = [&] {
        FreeCharacterLists(c);
        return false;
    };
    if (!FillList(c.historyList, in, histories, kHistoryBytes, [](const uint8_t* b) {
            HistoryRecord r;
            std::memcpy(&r, b, sizeof r);
            return new HistoryEntry(r);
        }))
        return fail();
    // References to the contracts restored before the characters, by serial; a serial that names
    // no contract is dropped. A stored player's record carries none to keep.
    const uint8_t* serialBytes = in.Skip(4 * size_t(contracts));
    if (!serialBytes) return fail();
    if (!stored && contracts) {
        std::vector<int32_t> serials(contracts);
        std::memcpy(serials.data(), serialBytes, 4 * size_t(contracts));
        if (EntryList* list = CharacterList(c.contractList)) RestoreContractReferences(*list, serials);
    }
    if (!FillList(c.bountyList, in, bounties, kBountyBytes, [](const uint8_t* b) {
            BountyEntry::Record r;
            std::memcpy(&r, b, sizeof r);
            return new BountyEntry(r.placer, r.amount);
        }))
        return fail();
    if (!hasAux) return true;
    if (c.state == 3) {
        PilotRecord pilot;
        if (!in.Take(&pilot, sizeof pilot)) return fail();
        const uint32_t known = pilot.knowledgeList;
        if (known > in.Left() / kKnowledgeBytes) return fail();
        // The saved word is a count, already kept in known. It is replaced by a real list, or by
        // 0, before the record is copied into its block, so the block does not keep a count where
        // a handle belongs.
        pilot.knowledgeList = 0;
        if (pilot.dynamic) pilot.knowledgeList = NewCharacterList();
        uint16_t handle = 0;
        void* block = DREXL_NewHandle(&handle, sizeof pilot);
        std::memcpy(block, &pilot, sizeof pilot);
        DREXL_UnRequest(block);
        // Set before the knowledge is read, so that a damaged entry leaves the block and its list
        // attached to the character when fail frees them.
        c.auxHandle = handle;
        if (pilot.dynamic) {
            if (!FillList(pilot.knowledgeList, in, known, kKnowledgeBytes, [](const uint8_t* b) {
                    KnowledgeRecord r;
                    std::memcpy(&r, b, sizeof r);
                    return new KnowledgeEntry(r);
                }))
                return fail();
        } else if (!in.Skip(kKnowledgeBytes * known)) {
            return fail();
        }
        return true;
    }
    if (c.state == 4) {
        const int32_t n = c.conversationCount;
        if (n < 0 || size_t(n) > in.Left() / kConversationStateSize) return fail();
        // With no conversations there is nothing to hold, and the handle stays 0 although the file
        // marked a block as present.
        if (n > 0) {
            const size_t size = size_t(n) * kConversationStateSize;
            uint16_t handle = 0;
            void* block = DREXL_NewHandle(&handle, static_cast<int32_t>(size));
            std::memcpy(block, in.Skip(size), size);
            DREXL_UnRequest(block);
            c.auxHandle = handle;
        }
        return true;
    }
    return fail();  // a block of a state that has none
}

}  // namespace

bool WriteCharacters(SaveOut& out) {
    UniverseCharacter* table = CharacterTable();
    const int count = table ? CharacterCount() : 0;
    std::vector<uint8_t> block;
    uint32_t saved = 0;
    for (int i = 0; i < count; ++i) {
        const UniverseCharacter& c = table[i];
        // Characters in these two states are left out, and the reader accepts neither. The gaps do
        // no harm, since a record carries its index and goes back to its own slot.
        if (c.state == 0 || c.state == 2) continue;
        if (!BuildCharacterRecord(c, false, block)) return false;
        ++saved;
    }
    // The number is known once the records are built, yet it goes into the file ahead of their
    // block, where ReadCharacters looks for it.
    out.RawU32(saved);
    return out.Block(block.data(), block.size());
}

bool ReadCharacters(SaveIn& in) {
    UniverseCharacter* table = CharacterTable();
    uint32_t count;
    if (!table || !in.ReadU32(count) || count > uint32_t(kCharacterTableSize)) return false;
    std::vector<uint8_t> block;
    if (!in.ReadBlock(block, kMaxBlockBytes)) return false;
    Cursor cursor{block.data(), block.size()};
    for (uint32_t i = 0; i < count; ++i) {
        UniverseCharacter c;
        std::memset(&c, 0, sizeof c);
        if (!ParseCharacterRecord(cursor, c, false)) return false;
        if (c.index >= kCharacterTableSize) {
            // The record was read successfully but is not in the table yet, so nothing else would
            // free its lists.
            FreeCharacterLists(c);
            return false;
        }
        UniverseCharacter& slot = table[c.index];
        if (slot.state != 0) FreeCharacterLists(slot);  // a second record for the slot replaces the first
        // The slot takes over the lists and the block by this plain copy. The local record must
        // not free them afterwards.
        std::memcpy(&slot, &c, sizeof c);
        // Counted at once, so that a later damaged record still leaves this one to be freed.
        if (c.index >= CharacterCount()) SetCharacterCount(c.index + 1);
    }
    if (cursor.Left() != 0) return false;
    // The running count can be too high, for example when it was larger before the load. It is
    // worked out again from the whole table: with slot 17 the last in use it becomes 18, and with
    // none in use 0.
    int highest = -1;
    for (int i = 0; i < kCharacterTableSize; ++i)
        if (table[i].state != 0 && table[i].state != 2) highest = i;
    SetCharacterCount(highest + 1);
    return true;
}

// ---- Sections 4 and 5: relations and unique ids --------------------------------------------------

bool WriteRelations(SaveOut& out) {
    const int8_t* relations = CharacterRelations();
    if (!relations) return false;
    return out.Block(reinterpret_cast<const uint8_t*>(relations), size_t(kCharacterRelationsSize));
}

bool ReadRelations(SaveIn& in) {
    int8_t* relations = CharacterRelations();
    std::vector<uint8_t> block;
    // ReadBlock refuses a larger block, and the comparison refuses a smaller one, so the copy
    // below fills the table exactly.
    if (!relations || !in.ReadBlock(block, size_t(kCharacterRelationsSize)) || block.size() != size_t(kCharacterRelationsSize))
        return false;
    std::memcpy(relations, block.data(), block.size());
    return true;
}

// 65536 entries of two bytes, 131072 bytes in all.
constexpr size_t kGenerationBytes = 65536 * 2;

bool WriteUniqueIds(SaveOut& out) {
    const uint16_t* generations = GenerationTable();
    if (!generations) return false;
    return out.Block(reinterpret_cast<const uint8_t*>(generations), kGenerationBytes);
}

bool ReadUniqueIds(SaveIn& in) {
    uint16_t* generations = GenerationTable();
    std::vector<uint8_t> block;
    if (!generations || !in.ReadBlock(block, kGenerationBytes) || block.size() != kGenerationBytes) return false;
    std::memcpy(generations, block.data(), block.size());
    return true;
}

// ---- Section 6: stored players -------------------------------------------------------------------

int CountSavedStoredPlayers() {
    const playerStorage* store = GetPlayerStorage();
    if (!store) return 0;
    int n = 0;
    for (int i = 0; i < store->recordCount(); ++i) n += store->storedShip(i) && store->storedCharacter(i);
    return n;
}

bool WriteStoredPlayers(SaveOut& out) {
    const playerStorage* store = GetPlayerStorage();
    out.RawU32(static_cast<uint32_t>(CountSavedStoredPlayers()));
    if (!store) return true;
    std::vector<uint8_t> raw, block;
    for (int i = 0; i < store->recordCount(); ++i) {
        const GalObj* ship = store->storedShip(i);
        const UniverseCharacter* character = store->storedCharacter(i);
        // The same test as in CountSavedStoredPlayers, whose result has already been written. If
        // the two differed, the reader would stop early or run into the next section.
        if (!ship || !character) continue;
        raw.clear();
        Append(raw, &store->record(i), sizeof(StoredPlayerRecord));
        if (!BuildCharacterRecord(*character, true, raw)) return false;
        out.RawU32(static_cast<uint32_t>(raw.size()));
        out.Raw(raw.data(), raw.size());
        if (!BuildObjectBlock(*ship, false, block) || !out.Block(block.data(), block.size())) return false;
    }
    return true;
}

bool ReadStoredPlayers(SaveIn& in) {
    playerStorage* store = GetPlayerStorage();
    uint32_t count;
    if (!in.ReadU32(count)) return false;
    if (count == 0) return true;
    if (!store || count > 64 || count > uint32_t(store->recordCount())) return false;
    std::vector<uint8_t> raw, block;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size;
        // The lower limit makes sure that both fixed records fit, so the copy and the subtraction
        // below stay within the buffer. The upper limit is checked before the buffer is resized.
        if (!in.ReadU32(size) || size < sizeof(StoredPlayerRecord) + sizeof(UniverseCharacter) || size > in.BytesLeft())
            return false;
        raw.resize(size);
        if (!in.ReadRaw(raw.data(), size)) return false;
        StoredPlayerRecord record;
        std::memcpy(&record, raw.data(), sizeof record);
        Cursor cursor{raw.data() + sizeof record, size - sizeof record};
        auto character = std::make_unique<UniverseCharacter>();
        std::memset(character.get(), 0, sizeof *character);
        if (!ParseCharacterRecord(cursor, *character, true)) return false;
        if (cursor.Left() != 0) {
            // The unique_ptr releases the structure but not the lists and the block it refers to
            // by handle, so these have to be freed by hand on each way out before the storage
            // adopts the record.
            FreeCharacterLists(*character);
            return false;
        }
        auto ship = std::make_unique<GalObj>();
        std::memset(ship.get(), 0, sizeof *ship);
        if (!in.ReadBlock(block, kMaxBlockBytes) || !ParseObjectBlock(block.data(), block.size(), *ship)) {
            FreeCharacterLists(*character);
            return false;
        }
        // The ship is not in the universe, so the pass at the end of ReadObjects does not reach
        // it. It has to be done before the ship is moved into the storage.
        ResolveObjectReferences(*ship);
        // Records are adopted under consecutive numbers and not under their old ones. Players
        // saved from records 0, 2 and 5 come back as 0, 1 and 2.
        store->adoptRecord(int(i), record, std::move(ship), std::move(character));
    }
    return true;
}

// ---- Section 7: globals --------------------------------------------------------------------------

namespace {
#pragma pack(push, 1)
// Written and read as one raw piece, so the layout is the file format. Packing removes the
// dependence on padding, and a changed field moves everything after it.
struct SavedGlobals {
    uint32_t frame;                 // 0
    int32_t stepTotal;              // 4
    int32_t tickCounter;            // 8
    int32_t clientStepTotal;        // 12
    int32_t stepBeforeTotal;        // 16
    int32_t gameType;               // 20
    int32_t serverMode;             // 24
    char characterName[30];         // 28
    char shipName[30];              // 58
    int32_t scenery;                // 88
    int32_t plotSerialCounter;      // 92
};
#pragma pack(pop)
static_assert(sizeof(SavedGlobals) == 96);

// The result ends with a zero and is zero to its end, so no old characters remain behind a shorter
// name. The source need not be terminated, as happens with a name from a file. A name of 40
// characters going into 30 bytes keeps its first 29.
void CopyName(char* to, size_t toSize, const char* from, size_t fromSize) {
    std::memset(to, 0, toSize);
    const size_t n = strnlen(from, fromSize);
    std::memcpy(to, from, n < toSize ? n : toSize - 1);
}
}  // namespace

bool WriteGlobals(SaveOut& out) {
    SavedGlobals g;
    std::memset(&g, 0, sizeof g);
    const SettingsBlock& live = LiveSettings();
    g.frame = Sim().frame;
    g.stepTotal = Server().simStepTotal;
    g.tickCounter = Server().tickCounter;
    g.clientStepTotal = SimStepTotal;
    g.stepBeforeTotal = Server().simStepBeforeTotal;
    g.gameType = live.game_type;
    g.serverMode = live.net_dedicatedserver;
    CopyName(g.characterName, sizeof g.characterName, live.game_player_character_name, sizeof live.game_player_character_name);
    CopyName(g.shipName, sizeof g.shipName, live.game_player_ship_name, sizeof live.game_player_ship_name);
    g.scenery = UniverseBackdrop();
    g.plotSerialCounter = PlotSerialCounter();
    return out.Raw(&g, sizeof g);
}

bool ReadGlobals(SaveIn& in) {
    SavedGlobals g;
    if (!in.ReadRaw(&g, sizeof g)) return false;
    const int32_t gameType = g.gameType, serverMode = g.serverMode;
    // Checked before the first assignment, so a section refused here leaves the running game's
    // values untouched.
    if (gameType < 0 || gameType > 4 || serverMode < 0 || serverMode > 2) return false;
    SettingsBlock& live = LiveSettings();
    Sim().frame = g.frame;
    Server().simStepTotal = g.stepTotal;
    Server().tickCounter = g.tickCounter;
    SimStepTotal = g.clientStepTotal;
    Server().simStepBeforeTotal = g.stepBeforeTotal;
    live.game_type = gameType;
    // A console server keeps its mode, and no other server takes the console's from a file.
    if (serverMode != live.net_dedicatedserver && serverMode != kServerConsole && live.net_dedicatedserver != kServerConsole)
        live.net_dedicatedserver = serverMode;
    CopyName(live.game_player_character_name, sizeof live.game_player_character_name, g.characterName, sizeof g.characterName);
    CopyName(live.game_player_ship_name, sizeof live.game_player_ship_name, g.shipName, sizeof g.shipName);
    UniverseBackdrop() = static_cast<uint8_t>(g.scenery);
    SetPlotSerialCounter(g.plotSerialCounter);
    return true;
}

}  // namespace savegame
