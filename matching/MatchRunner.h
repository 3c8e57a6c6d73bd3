// Runs the slots' analyses on worker threads and makes the matching plan
// once every loaded slot is analysed.
#pragma once

#include "analysis/AudioFileInfo.h"
#include "matching/MatchPlan.h"
#include "matching/SlotAnalysis.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zel::matching {

// Slots are numbered 0 to kSlots - 1 here. Every method may be called from
// any thread and returns at once; only wait() blocks. The listener runs on a
// worker thread, without any lock held, after each change of progress, state
// or plan: a window posts itself an event from there.
class MatchRunner {
public:
    enum class Phase { Empty, Analysing, Done, Failed };
    struct SlotState {
        Phase phase = Phase::Empty;
        double progress = 0.0;  // 0..1 while analysing, 1 when done
    };

    explicit MatchRunner(uint32_t rateHz, std::function<void()> listener = {});
    // Cancels what runs and waits for the threads, which end within one block.
    ~MatchRunner();
    MatchRunner(const MatchRunner&) = delete;
    MatchRunner& operator=(const MatchRunner&) = delete;

    // Starts analysing record's file for the slot, cancelling the analysis
    // of the file it held.
    void load(int slot, const CAudioFileInfo& record);
    // Empties the slot, cancelling its analysis.
    void clear(int slot);
    // Analyses at rateHz from now on: every loaded slot's analysis starts
    // again there, and no plan shows until they are all done.
    void setRate(uint32_t rateHz);
    uint32_t rate() const;

    SlotState state(int slot) const;
    std::shared_ptr<const SlotAnalysis> analysis(int slot) const;  // null until done
    // The plan for the slots as they are now; null while an analysis or the
    // plan itself is still being made, or when every slot is empty. A slot
    // whose file could not be decoded counts as empty.
    std::shared_ptr<const MatchPlan> plan() const;

    // Blocks until every analysis has ended and the plan is made.
    void wait() const;

private:
    struct Job {
        std::atomic<bool> cancel{false};
    };
    struct Slot {
        SlotState state;
        std::optional<CAudioFileInfo> record;  // the file loaded, kept to restart it
        std::shared_ptr<Job> job;
        std::shared_ptr<const SlotAnalysis> analysis;
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void start(int slot, const CAudioFileInfo& record);  // with the lock held
    void analyse(int slot, const std::shared_ptr<Job>& job, const CAudioFileInfo& record, uint32_t rateHz);
    void finish(int slot, const std::shared_ptr<Job>& job, std::optional<SlotAnalysis> result);
    void reportProgress(int slot, const std::shared_ptr<Job>& job, double fraction);
    // Makes the plan when nothing is left to analyse and no plan is being
    // made for the slots as they are. Called with the lock held; releases it.
    void planIfReady(std::unique_lock<std::mutex>& lock);
    bool settled() const;  // with the lock held
    void replaceSlot(int slot, std::shared_ptr<Job> job);  // with the lock held
    void launch(std::function<void()> work);  // with the lock held
    void notify();

    uint32_t m_rateHz;
    std::function<void()> m_listener;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::array<Slot, kSlots> m_slots;
    // Counts every change of a slot's file; a plan belongs to one value.
    uint64_t m_generation = 0;
    uint64_t m_planningGeneration = 0;
    uint64_t m_planGeneration = 0;
    std::shared_ptr<const MatchPlan> m_plan;
    std::list<Worker> m_workers;
};

}  // namespace zel::matching
