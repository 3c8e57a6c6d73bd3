// Worker threads, cancellation and the plan's hand-over.
#include "matching/MatchRunner.h"

#include <algorithm>

namespace zel::matching {

// Analyses each slot's file on its own thread and builds one matching plan when the last analysis
// ends. The slots, counters and plan sit behind one mutex, which is released during analysis,
// planning and callbacks. Two tokens keep late results out: a worker may write to a slot only
// while the slot still holds its job, and a plan is stored only while the generation it was begun
// for is current. Loading or clearing a slot replaces the job and raises the generation, so older
// work is ignored rather than waited for.
MatchRunner::MatchRunner(uint32_t rateHz, std::function<void()> listener)
    : m_rateHz(rateHz), m_listener(std::move(listener)) {}

MatchRunner::~MatchRunner() {
    std::list<Worker> workers;
    {
        const std::lock_guard lock(m_mutex);
        for (Slot& slot : m_slots) {
            if (slot.job) slot.job->cancel = true;
        }
        // Cleared so that no worker finishing now starts a plan.
        m_generation = 0;
        m_planningGeneration = 0;
        workers.swap(m_workers);
    }
    // Joined without the lock, because a finishing worker has to take it before it can end.
    for (Worker& worker : workers) worker.thread.join();
}

void MatchRunner::load(int slot, const CAudioFileInfo& record) {
    const std::lock_guard lock(m_mutex);
    start(slot, record);
}

void MatchRunner::setRate(uint32_t rateHz) {
    const std::lock_guard lock(m_mutex);
    if (rateHz == m_rateHz) return;
    m_rateHz = rateHz;
    for (int s = 0; s < kSlots; ++s) {
        // A copy, since start empties the slot that holds the original before it reads the record.
        if (const std::optional<CAudioFileInfo> record = m_slots[s].record) start(s, *record);
    }
}

uint32_t MatchRunner::rate() const {
    const std::lock_guard lock(m_mutex);
    return m_rateHz;
}

void MatchRunner::start(int slot, const CAudioFileInfo& record) {
    auto job = std::make_shared<Job>();
    replaceSlot(slot, job);
    m_slots[slot].state = {Phase::Analysing, 0.0};
    m_slots[slot].record = record;
    // The rate goes along by value: the worker runs without the lock, and setRate may change the
    // member meanwhile.
    launch([this, slot, job, record, rateHz = m_rateHz] { analyse(slot, job, record, rateHz); });
}

void MatchRunner::clear(int slot) {
    std::unique_lock lock(m_mutex);
    replaceSlot(slot, nullptr);
    // Nothing else may be running to make the plan for the slots left.
    if (settled()) launch([this] {
        // On a worker, so that the correlations do not hold up the caller of clear.
        std::unique_lock workerLock(m_mutex);
        planIfReady(workerLock);
    });
}

MatchRunner::SlotState MatchRunner::state(int slot) const {
    const std::lock_guard lock(m_mutex);
    return m_slots[slot].state;
}

std::shared_ptr<const SlotAnalysis> MatchRunner::analysis(int slot) const {
    const std::lock_guard lock(m_mutex);
    return m_slots[slot].analysis;
}

std::shared_ptr<const MatchPlan> MatchRunner::plan() const {
    const std::lock_guard lock(m_mutex);
    // A plan of an earlier generation stays stored but is hidden.
    return m_planGeneration == m_generation ? m_plan : nullptr;
}

void MatchRunner::wait() const {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return settled() && m_planGeneration == m_generation; });
}

void MatchRunner::analyse(int slot, const std::shared_ptr<Job>& job, const CAudioFileInfo& record,
                          uint32_t rateHz) {
    AnalysisControl control;
    control.cancel = &job->cancel;
    control.progress = [this, slot, &job](double fraction) { reportProgress(slot, job, fraction); };
    finish(slot, job, AnalyzeFile(record, rateHz, control));
}

void MatchRunner::reportProgress(int slot, const std::shared_ptr<Job>& job, double fraction) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_slots[slot].job != job) return;
        m_slots[slot].state.progress = fraction;
    }
    notify();
}

void MatchRunner::finish(int slot, const std::shared_ptr<Job>& job, std::optional<SlotAnalysis> result) {
    std::unique_lock lock(m_mutex);
    // A cancelled analysis also comes back empty; this check keeps it from marking the file that
    // took its place as failed.
    if (m_slots[slot].job != job) return;
    m_slots[slot].job.reset();
    if (result) {
        m_slots[slot].state = {Phase::Done, 1.0};
        m_slots[slot].analysis = std::make_shared<const SlotAnalysis>(std::move(*result));
    } else {
        m_slots[slot].state = {Phase::Failed, 0.0};
    }
    planIfReady(lock);
}

void MatchRunner::planIfReady(std::unique_lock<std::mutex>& lock) {
    const uint64_t generation = m_generation;
    // The first worker to find the slots settled claims the generation; others arriving for the
    // same one only notify. Generation 0 means that no slot was changed yet or the runner is being
    // destroyed.
    if (!settled() || generation == 0 || m_planningGeneration == generation || m_planGeneration == generation) {
        lock.unlock();
        notify();
        return;
    }
    m_planningGeneration = generation;
    std::array<std::shared_ptr<const SlotAnalysis>, kSlots> held;
    std::array<const SlotAnalysis*, kSlots> slots{};
    for (int s = 0; s < kSlots; ++s) {
        // Shared ownership keeps the analyses alive while the plan is made without the lock, even
        // if a slot is replaced.
        held[s] = m_slots[s].analysis;
        slots[s] = held[s].get();
    }
    lock.unlock();
    const bool anyFile = std::any_of(slots.begin(), slots.end(), [](auto* a) { return a != nullptr; });
    auto plan = anyFile ? std::make_shared<const MatchPlan>(PlanMatch(slots)) : nullptr;
    lock.lock();
    // A plan overtaken by a slot change is dropped.
    if (m_generation == generation) {
        m_plan = std::move(plan);
        m_planGeneration = generation;
    }
    lock.unlock();
    notify();
}

bool MatchRunner::settled() const {
    return std::none_of(m_slots.begin(), m_slots.end(),
                        [](const Slot& slot) { return slot.state.phase == Phase::Analysing; });
}

void MatchRunner::replaceSlot(int slot, std::shared_ptr<Job> job) {
    Slot& entry = m_slots[slot];
    if (entry.job) entry.job->cancel = true;
    entry = Slot{};
    entry.job = std::move(job);
    ++m_generation;
}

void MatchRunner::launch(std::function<void()> work) {
    // Threads that have ended are joined here, so the list stays short.
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        // The flag is set once the work has stopped using the mutex. Joining a thread that still
        // needs it would deadlock, as the lock is held here.
        if (*it->finished) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back({std::thread([work = std::move(work), finished] {
                             work();
                             *finished = true;
                         }),
                         finished});
}

void MatchRunner::notify() {
    m_changed.notify_all();
    if (m_listener) m_listener();
}

}  // namespace zel::matching
