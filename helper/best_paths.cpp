/*
 * Keeps a bounded, ranked set of paths behind one mutex, with two indexes into it: by key to
 * refuse duplicates, by sequence number to print in order of arrival. Both hold iterators into the
 * set, so an entry enters or leaves all three together. Printing ends collection: later offers are
 * ignored.
 */
#include "helper/best_paths.h"

#include "helper/output.h"

namespace tarv_helper {

void BestPaths::offer(std::string_view key, tarv_text::MatchRank rank, std::string_view line) {
    std::lock_guard<std::mutex> hold(mu_);
    offer_locked(key, rank, line);
}

void BestPaths::offer_all(std::vector<Offer>& offers) {
    {
        std::lock_guard<std::mutex> hold(mu_);
        for (const Offer& o : offers)
            offer_locked(o.key.empty() ? std::string_view(o.line) : std::string_view(o.key), o.rank, o.line);
    }
    offers.clear();
}

void BestPaths::offer_locked(std::string_view key, tarv_text::MatchRank rank, std::string_view line) {
    if (written_) return;
    if (by_key_.count(key)) return;
    // Duplicates have already returned, so only a new key marks overflow. With cap 2 and equal
    // ranks, b replaces c in {a, c}; d would be dropped.
    if (ranked_.size() >= cap_) {
        overflowed_ = true;
        // A path dropped before compares worse than the worst kept one, so
        // it never comes back in: what is kept stays each path once.
        if (ranked_.empty()) return;
        auto worst = std::prev(ranked_.end());
        if (!(rank < worst->rank || (rank == worst->rank && line < std::string_view(worst->line)))) return;
        // Both indexes go first: the key view and seq live in the entry erased last.
        by_key_.erase(worst->key.empty() ? std::string_view(worst->line) : std::string_view(worst->key));
        by_seq_.erase(worst->seq);
        ranked_.erase(worst);
    }
    Entry e{rank, std::string(line), key == line ? std::string() : std::string(key), next_seq_++};
    auto it = ranked_.insert(std::move(e)).first;
    // The view must be of the stored entry's string; the caller's may not outlive the call.
    by_key_.emplace(it->key.empty() ? std::string_view(it->line) : std::string_view(it->key), it);
    by_seq_.emplace(it->seq, it);
}

bool BestPaths::overflowed() const {
    std::lock_guard<std::mutex> hold(mu_);
    return overflowed_;
}

uint64_t BestPaths::size() const {
    std::lock_guard<std::mutex> hold(mu_);
    return ranked_.size();
}

bool BestPaths::write(Output& out) {
    std::lock_guard<std::mutex> hold(mu_);
    if (written_) return false;
    written_ = true;
    for (const auto& [seq, it] : by_seq_) out.path_line(it->line.data(), it->line.size());
    return true;
}

}  // namespace tarv_helper
