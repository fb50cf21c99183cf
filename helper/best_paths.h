// The paths a search hands out: the best-ranked `cap` of all its matches,
// ranked as the bar orders a result (app/search_order.h): by how the file
// name matches (text/matcher.h's MatchRank), then by the full path byte by
// byte. A search keeps going past the cap, and a better match found late
// still takes the place of a worse one; memory stays bounded by the cap.
// Each path is kept once (by its key: the path itself on Linux, its folded
// form on Windows). Safe to offer from several threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/matcher.h"

namespace tarv_helper {

class Output;

class BestPaths {
public:
    explicit BestPaths(uint64_t cap = 0) : cap_(cap) {}
    BestPaths(const BestPaths&) = delete;
    BestPaths& operator=(const BestPaths&) = delete;

    // Before the first offer.
    void set_cap(uint64_t cap) { cap_ = cap; }

    // A match: line is the path as printed, rank how its name matches.
    void offer(std::string_view key, tarv_text::MatchRank rank, std::string_view line);

    // Matches gathered by one thread, offered under one lock: with many
    // matches the threads of a walk would otherwise wait on each other.
    struct Offer {
        std::string key;  // empty when the same as line
        tarv_text::MatchRank rank;
        std::string line;
    };
    // Offers each and empties offers.
    void offer_all(std::vector<Offer>& offers);

    // Whether more distinct paths matched than the cap holds.
    bool overflowed() const;
    uint64_t size() const;

    // Prints the kept lines, in the order they were first offered, unless
    // they were printed already; allocates nothing (the search's watchdog
    // calls it). True when this call printed them.
    bool write(Output& out);

    // The kept lines, best first (for the index and tests).
    template <class Fn>
    void each_best_first(Fn fn) const {
        std::lock_guard<std::mutex> hold(mu_);
        for (const Entry& e : ranked_) fn(e.rank, std::string_view(e.line));
    }

private:
    void offer_locked(std::string_view key, tarv_text::MatchRank rank, std::string_view line);

    struct Entry {
        tarv_text::MatchRank rank;
        std::string line;
        std::string key;  // empty when the same as line
        uint64_t seq;
        bool operator<(const Entry& o) const {
            if (rank != o.rank) return rank < o.rank;
            return line < o.line;  // as unsigned bytes
        }
    };
    using Ranked = std::set<Entry>;

    mutable std::mutex mu_;
    uint64_t cap_;
    bool overflowed_ = false;
    bool written_ = false;
    uint64_t next_seq_ = 0;
    Ranked ranked_;
    std::unordered_map<std::string_view, Ranked::iterator> by_key_;  // views into the entries
    std::map<uint64_t, Ranked::iterator> by_seq_;
};

}  // namespace tarv_helper
