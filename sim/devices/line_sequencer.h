// Follows the control lines of a software-timed flash macro: an operation takes effect only
// when the lines pass through one of its known state sequences in order. A state outside
// every sequence breaks the operation; the lines must then be released before a new one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vsim {

class LineSequencer
{
public:
    struct Sequence
    {
        int kind;
        std::vector<uint32_t> states;  // line states in order; the last one is all lines released (0)
    };
    struct Step
    {
        uint64_t timeUs;
        uint32_t value;  // the whole register as written
    };
    enum class Outcome { Idle, Unchanged, Advanced, Completed, Rejected };

    explicit LineSequencer(std::vector<Sequence> sequences) : sequences_(std::move(sequences)) {}

    // One write that leaves the lines in state `lines`. After Completed, kind() and steps()
    // describe the finished operation until the next call.
    Outcome step(uint32_t lines, uint64_t timeUs, uint32_t value);
    // Abandons the running operation (a write the controller refused, a reset).
    void abort(uint32_t lines)
    {
        candidates_.clear();
        position_ = 0;
        broken_ = lines != 0;
    }

    bool running() const { return position_ > 0; }
    // The operation kind while exactly one sequence fits the steps so far, else -1.
    int kind() const { return candidates_.size() == 1 ? candidates_.front()->kind : -1; }
    const std::vector<Step>& steps() const { return steps_; }
    // Virtual time between step `from` and step `to` of the last operation.
    uint64_t heldUs(size_t from, size_t to) const { return steps_.at(to).timeUs - steps_.at(from).timeUs; }
    // A wait an operation must hold between two of its steps.
    struct Wait
    {
        size_t from, to;
        uint64_t us;
        const char* name;
    };
    // The first of waits the last operation held too short, as "<name> of <held> us"; "" when
    // all held.
    std::string firstShortWait(const std::vector<Wait>& waits) const;

private:
    std::vector<Sequence> sequences_;
    std::vector<const Sequence*> candidates_;
    size_t position_ = 0;  // states passed in the running operation
    bool broken_ = false;
    std::vector<Step> steps_;
};

}  // namespace vsim
