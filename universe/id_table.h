#pragma once
// A table from 16-bit object id to one pointer, for the registry's id index: open addressing
// with linear probing, removal by shifting the following run back (no tombstones), grown at
// three-quarters load. Empty tables hold no memory, since most neighbour registries are small.
// Each slot holds its key beside its pointer, so that a lookup in a table out of the cache
// waits for one line rather than two.
#include <cstdint>
#include <cstring>
#include <memory>

template <class T>
class IdTable {
public:
    IdTable() = default;
    IdTable(const IdTable&) = delete;
    IdTable& operator=(const IdTable&) = delete;
    IdTable(IdTable&& other) noexcept { *this = std::move(other); }
    IdTable& operator=(IdTable&& other) noexcept {
        if (this != &other) {
            slots_ = std::move(other.slots_);
            mask_ = other.mask_;
            size_ = other.size_;
            other.mask_ = 0;
            other.size_ = 0;
        }
        return *this;
    }

    // The pointer entered under the id, or null.
    T* Find(uint16_t id) const {
        if (size_ == 0) return nullptr;
        for (uint32_t i = Home(id);; i = (i + 1) & mask_) {
            if (slots_[i].key == id) return slots_[i].value;
            if (slots_[i].key == kEmpty) return nullptr;
        }
    }

    // Asks the cache for the slot where a lookup of the id starts (a hint only).
    void Prefetch(uint16_t id) const {
        if (size_ != 0) __builtin_prefetch(&slots_[Home(id)]);
    }

    // Enters the pointer under the id, replacing what the id held.
    void Set(uint16_t id, T* value) {
        if (static_cast<uint32_t>(size_ + 1) * 4 > Capacity() * 3) Grow();
        for (uint32_t i = Home(id);; i = (i + 1) & mask_) {
            if (slots_[i].key == id) {
                slots_[i].value = value;
                return;
            }
            if (slots_[i].key == kEmpty) {
                slots_[i].key = id;
                slots_[i].value = value;
                ++size_;
                return;
            }
        }
    }

    // Removes the id's entry; false when there was none.
    bool Erase(uint16_t id) {
        if (size_ == 0) return false;
        uint32_t i = Home(id);
        for (;; i = (i + 1) & mask_) {
            if (slots_[i].key == id) break;
            if (slots_[i].key == kEmpty) return false;
        }
        // Close the gap: later entries of the run whose home lies at or before the gap move in.
        uint32_t gap = i;
        for (uint32_t j = (gap + 1) & mask_; slots_[j].key != kEmpty; j = (j + 1) & mask_) {
            const uint32_t home = Home(static_cast<uint16_t>(slots_[j].key));
            if (((j - home) & mask_) >= ((j - gap) & mask_)) {
                slots_[gap] = slots_[j];
                gap = j;
            }
        }
        slots_[gap] = Slot{};
        --size_;
        return true;
    }

    // Removes the first entry that holds the pointer; false when none does.
    bool EraseValue(const T* value) {
        for (uint32_t i = 0; size_ != 0 && i <= mask_; ++i)
            if (slots_[i].key != kEmpty && slots_[i].value == value) return Erase(static_cast<uint16_t>(slots_[i].key));
        return false;
    }

    // Grows the table now as far as n entries would grow it, so that entering them rehashes
    // nothing on the way.
    void Reserve(int32_t n) {
        uint32_t capacity = Capacity();
        if (static_cast<uint32_t>(n) * 4 <= capacity * 3) return;
        if (capacity == 0) capacity = 8;
        while (static_cast<uint32_t>(n) * 4 > capacity * 3) capacity *= 2;
        Rehash(capacity);
    }

    int32_t Size() const { return size_; }

    void Clear() {
        slots_.reset();
        mask_ = 0;
        size_ = 0;
    }

private:
    static constexpr int32_t kEmpty = -1;
    struct Slot {
        int32_t key = kEmpty;
        T* value = nullptr;
    };

    uint32_t Capacity() const { return slots_ ? mask_ + 1 : 0; }
    uint32_t Home(uint16_t id) const { return (static_cast<uint32_t>(id) * 0x9E3779B1u >> 16) & mask_; }

    void Grow() { Rehash(slots_ ? (mask_ + 1) * 2 : 8); }

    void Rehash(uint32_t capacity) {
        std::unique_ptr<Slot[]> slots = std::move(slots_);
        const uint32_t old = slots ? mask_ + 1 : 0;
        slots_ = std::make_unique<Slot[]>(capacity);
        mask_ = capacity - 1;
        size_ = 0;
        for (uint32_t i = 0; i < old; ++i)
            if (slots[i].key != kEmpty) Set(static_cast<uint16_t>(slots[i].key), slots[i].value);
    }

    std::unique_ptr<Slot[]> slots_;
    uint32_t mask_ = 0;
    int32_t size_ = 0;
};
