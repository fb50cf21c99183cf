// One array of a generation: grown by a build, or a view of the same bytes
// in a loaded snapshot (whose mapping the generation keeps). Read through
// data() and operator[] alike either way, without a branch.
#pragma once

#include <cstddef>
#include <vector>

namespace tarv_index {

template <class T>
class Column {
public:
    Column() = default;
    Column(const Column& o) : own_(o.begin(), o.end()) { sync(); }
    Column(Column&& o) noexcept : own_(std::move(o.own_)), p_(o.p_), n_(o.n_), view_of_(o.view_of_) { o.reset(); }
    Column& operator=(const Column& o) {
        if (this != &o) {
            own_.assign(o.begin(), o.end());
            view_of_ = nullptr;
            sync();
        }
        return *this;
    }
    Column& operator=(Column&& o) noexcept {
        own_ = std::move(o.own_);
        p_ = o.p_;
        n_ = o.n_;
        view_of_ = o.view_of_;
        o.reset();
        return *this;
    }

    const T* data() const { return p_; }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const T& operator[](size_t i) const { return p_[i]; }
    const T* begin() const { return p_; }
    const T* end() const { return p_ + n_; }
    const T& back() const { return p_[n_ - 1]; }
    // Bytes held in elements: a view's are the mapping's.
    size_t capacity() const { return view_of_ ? n_ : own_.capacity(); }

    // Building (of an array of its own).
    void reserve(size_t n) {
        own_.reserve(n);
        sync();
    }
    void push_back(const T& v) {
        own_.push_back(v);
        sync();
    }
    T& back() { return own_.back(); }
    void append(const T* p, size_t n) {
        own_.insert(own_.end(), p, p + n);
        sync();
    }
    template <class Span>
    void append(const Span& s) {
        append(s.data(), s.size());
    }

    // The n elements at p, which outlive this array (the snapshot's mapping).
    void view(const T* p, size_t n) {
        own_ = std::vector<T>();
        view_of_ = p;
        p_ = p;
        n_ = n;
    }

private:
    void sync() {
        p_ = own_.data();
        n_ = own_.size();
    }
    void reset() {
        p_ = nullptr;
        n_ = 0;
        view_of_ = nullptr;
    }
    std::vector<T> own_;
    const T* p_ = nullptr;
    size_t n_ = 0;
    const T* view_of_ = nullptr;
};

}  // namespace tarv_index
