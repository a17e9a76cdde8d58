#include "line_sequencer.h"

namespace vsim {

LineSequencer::Outcome LineSequencer::step(uint32_t lines, uint64_t timeUs, uint32_t value)
{
    // After a break, the write that releases the lines still gives Idle; a new operation starts
    // with a later write.
    if (broken_) {
        broken_ = lines != 0;
        return Outcome::Idle;
    }
    if (position_ == 0) {
        if (lines == 0)
            return Outcome::Idle;
        candidates_.clear();
        for (const Sequence& s : sequences_)
            candidates_.push_back(&s);
        steps_.clear();
    } else if (lines == candidates_.front()->states[position_ - 1]) {
        return Outcome::Unchanged;
    }

    std::vector<const Sequence*> fitting;
    for (const Sequence* s : candidates_)
        if (position_ < s->states.size() && s->states[position_] == lines)
            fitting.push_back(s);
    if (fitting.empty()) {
        abort(lines);
        return Outcome::Rejected;
    }
    candidates_ = fitting;
    steps_.push_back(Step{timeUs, value});
    ++position_;
    for (const Sequence* s : candidates_) {
        if (s->states.size() == position_) {
            candidates_ = {s};
            position_ = 0;
            return Outcome::Completed;
        }
    }
    return Outcome::Advanced;
}

std::string LineSequencer::firstShortWait(const std::vector<Wait>& waits) const
{
    for (const Wait& w : waits)
        if (heldUs(w.from, w.to) < w.us)
            return std::string(w.name) + " of " + std::to_string(heldUs(w.from, w.to)) + " us";
    return "";
}

}  // namespace vsim
