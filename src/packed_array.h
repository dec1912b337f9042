// A growable array of non-negative integers stored at the smallest bit width
// that holds the largest value it has been prepared for. The directory keeps
// every integer column in one, so a state costs 3 bits and a hidden flag 1.
//
// Element i occupies stream bits [i * bits, (i + 1) * bits), least significant
// bit first; stream bit p is bit (p mod W) of word p / W. The tree snapshot
// stores the words exactly as they are held here, so this layout and the word
// count kept by reserve() are part of the file format.
//
// Callers keep to 0 <= i < size() and never store a negative value. The array
// never narrows. Not thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv {

template <typename Word, typename Value>
class basic_packed_array {
    static_assert(std::is_unsigned<Word>::value && std::is_signed<Value>::value, "word unsigned, value signed");
    static_assert(sizeof(Word) == sizeof(Value), "one value fits one word");
    static constexpr int word_bits = static_cast<int>(sizeof(Word) * 8);

public:
    using word_type = Word;
    using value_type = Value;

    Value get(int i) const { return static_cast<Value>(read(words_.data(), static_cast<uint64_t>(i), bits_)); }

    void push_back(Value v) {
        reserve(v > max_value_ ? v : max_value_, 1);
        ++size_;
        write(static_cast<uint64_t>(size_ - 1), static_cast<Word>(v));
    }

    void set(int i, Value v) {
        if (v > max_value_) reserve(v, 0);
        write(static_cast<uint64_t>(i), static_cast<Word>(v));
    }

    Value increment(int i) {
        Value v = get(i) + 1;
        set(i, v);
        return v;
    }

    // Sizes the words for size() + extra elements at the width of new_max
    // (at least max_value()), repacking in place when the width grows.
    void reserve(Value new_max, int extra) {
        int nb = bit_length(new_max);
        uint64_t count = static_cast<uint64_t>(size_) + static_cast<uint64_t>(extra);
        size_t need = static_cast<size_t>(count * static_cast<uint64_t>(nb) / word_bits + 2);
        // Grow by a quarter rather than double: the columns of a large tree
        // would otherwise carry up to as much slack as data.
        if (need > words_.capacity()) words_.reserve(std::max(need, words_.capacity() + words_.capacity() / 4));
        words_.resize(need, 0);
        if (nb > bits_) {
            // From the last element down: each new position starts at or after
            // its old one, so nothing is overwritten before it is read.
            for (int i = size_ - 1; i >= 0; --i) {
                Word v = read(words_.data(), static_cast<uint64_t>(i), bits_);
                write_at(static_cast<uint64_t>(i), v, nb);
            }
            bits_ = nb;
        }
        max_value_ = new_max;
    }

    // Empties the array and makes room for count elements of value up to
    // new_max, all zero: the start of every index rebuild.
    void reset_zeroed(Value new_max, int count) {
        size_ = 0;
        reserve(new_max, count);
        std::fill(words_.begin(), words_.end(), Word(0));
        size_ = count;
    }

    int size() const { return size_; }
    Value max_value() const { return max_value_; }
    int bits() const { return bits_; }
    const std::vector<Word>& words() const { return words_; }
    size_t memory_bytes() const { return words_.capacity() * sizeof(Word); }
    // Lets the spare room go (an array that is complete).
    void shrink_to_fit() { words_.shrink_to_fit(); }

    // Takes a stored state as it is; the snapshot reader has checked it.
    void assign_raw(int size, Value max_value, int bits, std::vector<Word> words) {
        size_ = size;
        max_value_ = max_value;
        bits_ = bits;
        words_ = std::move(words);
    }

    // Bit length of a value taken as an unsigned pattern of the word width.
    static int bit_length(Value v) {
        Word u = static_cast<Word>(v);
        int n = 0;
        while (u != 0) {
            ++n;
            u >>= 1;
        }
        return n;
    }

private:
    static Word mask(int bits) { return bits >= word_bits ? ~Word(0) : static_cast<Word>((Word(1) << bits) - 1); }

    // Touches the next word only when the element really reaches into it, so a
    // stored array without its spare words is still read safely.
    static Word read(const Word* words, uint64_t i, int bits) {
        uint64_t p = i * static_cast<uint64_t>(bits);
        size_t w = static_cast<size_t>(p / word_bits);
        int off = static_cast<int>(p % word_bits);
        Word v = words[w] >> off;
        if (off + bits > word_bits) v |= words[w + 1] << (word_bits - off);
        return v & mask(bits);
    }

    void write(uint64_t i, Word v) { write_at(i, v, bits_); }

    void write_at(uint64_t i, Word v, int bits) {
        uint64_t p = i * static_cast<uint64_t>(bits);
        size_t w = static_cast<size_t>(p / word_bits);
        int off = static_cast<int>(p % word_bits);
        Word m = mask(bits);
        v &= m;
        words_[w] = static_cast<Word>((words_[w] & ~(m << off)) | (v << off));
        if (off + bits > word_bits) {
            int low = word_bits - off;
            Word hm = m >> low;
            words_[w + 1] = static_cast<Word>((words_[w + 1] & ~hm) | (v >> low));
        }
    }

    std::vector<Word> words_;
    int size_ = 0;
    Value max_value_ = 1;
    int bits_ = 1;
};

using packed_array = basic_packed_array<uint32_t, int32_t>;
using packed_array64 = basic_packed_array<uint64_t, int64_t>;

}  // namespace qv
