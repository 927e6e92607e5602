#pragma once
// A table from 16-bit object id to one pointer, for the registry's id index: open addressing
// with linear probing, removal by shifting the following run back (no tombstones), grown at
// three-quarters load. Empty tables hold no memory, since most neighbour registries are small.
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
            keys_ = std::move(other.keys_);
            values_ = std::move(other.values_);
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
            if (keys_[i] == id) return values_[i];
            if (keys_[i] == kEmpty) return nullptr;
        }
    }

    // Enters the pointer under the id, replacing what the id held.
    void Set(uint16_t id, T* value) {
        if (static_cast<uint32_t>(size_ + 1) * 4 > Capacity() * 3) Grow();
        for (uint32_t i = Home(id);; i = (i + 1) & mask_) {
            if (keys_[i] == id) {
                values_[i] = value;
                return;
            }
            if (keys_[i] == kEmpty) {
                keys_[i] = id;
                values_[i] = value;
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
            if (keys_[i] == id) break;
            if (keys_[i] == kEmpty) return false;
        }
        // Close the gap: later entries of the run whose home lies at or before the gap move in.
        uint32_t gap = i;
        for (uint32_t j = (gap + 1) & mask_; keys_[j] != kEmpty; j = (j + 1) & mask_) {
            const uint32_t home = Home(static_cast<uint16_t>(keys_[j]));
            if (((j - home) & mask_) >= ((j - gap) & mask_)) {
                keys_[gap] = keys_[j];
                values_[gap] = values_[j];
                gap = j;
            }
        }
        keys_[gap] = kEmpty;
        values_[gap] = nullptr;
        --size_;
        return true;
    }

    // Removes the first entry that holds the pointer; false when none does.
    bool EraseValue(const T* value) {
        for (uint32_t i = 0; size_ != 0 && i <= mask_; ++i)
            if (keys_[i] != kEmpty && values_[i] == value) return Erase(static_cast<uint16_t>(keys_[i]));
        return false;
    }

    int32_t Size() const { return size_; }

    void Clear() {
        keys_.reset();
        values_.reset();
        mask_ = 0;
        size_ = 0;
    }

private:
    static constexpr int32_t kEmpty = -1;

    uint32_t Capacity() const { return keys_ ? mask_ + 1 : 0; }
    uint32_t Home(uint16_t id) const { return (static_cast<uint32_t>(id) * 0x9E3779B1u >> 16) & mask_; }

    void Grow() {
        const uint32_t capacity = keys_ ? (mask_ + 1) * 2 : 8;
        std::unique_ptr<int32_t[]> keys = std::move(keys_);
        std::unique_ptr<T*[]> values = std::move(values_);
        const uint32_t old = keys ? mask_ + 1 : 0;
        keys_ = std::make_unique<int32_t[]>(capacity);
        values_ = std::make_unique<T*[]>(capacity);
        std::memset(keys_.get(), 0xFF, capacity * sizeof(int32_t));
        mask_ = capacity - 1;
        size_ = 0;
        for (uint32_t i = 0; i < old; ++i)
            if (keys[i] != kEmpty) Set(static_cast<uint16_t>(keys[i]), values[i]);
    }

    std::unique_ptr<int32_t[]> keys_;
    std::unique_ptr<T*[]> values_;
    uint32_t mask_ = 0;
    int32_t size_ = 0;
};
