#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "run/RunFinish.h"
#include "study/Study.h"
#include "study/StudySchedule.h"
#include "trust/Refinement.h"
#include "trust/Warnings.h"

namespace flightleak {

namespace {

// How often the delivering thread looks at the caller's cancel flag.
constexpr std::chrono::milliseconds kCancelPoll{20};

// Points the workers may run ahead of the delivery: at least this many, and
// this many per worker. It bounds the memory held by finished points waiting
// for an earlier one (a point holds up to some 0.6 MB, its fields on the
// finest grids of the accurate method's error control), and it is the
// choice the schedule has: the costliest of these points start first, so
// that the slow ones do not start last and keep the other workers waiting
// at the end.
constexpr std::uint64_t kAheadOfDelivery = 128;
constexpr std::uint64_t kAheadPerJob = 4;

struct Shared {
  explicit Shared(StudySchedule s) : schedule(std::move(s)) {}
  std::mutex mutex;
  std::condition_variable changed;
  StudySchedule schedule;     // the points to start, costliest first
  std::uint64_t deliver = 0;  // next ordinal to hand over
  // Finished points by ordinal; an empty slot is a point stopped by the flag.
  std::map<std::uint64_t, std::optional<StudyPointResult>> finished;
  int running = 0;  // workers still looking for work
  std::exception_ptr failure;
};

// `refinementInterrupted` is set when the cancel flag cut its refinement short.
StudyPointResult CalculatePoint(const StudyPlan& plan, std::uint64_t ordinal,
                                const CalculationOptions& options, bool& refinementInterrupted) {
  const auto began = std::chrono::steady_clock::now();
  StudyPointResult p;
  p.ordinal = ordinal;
  p.point = ShardPoint(plan, ordinal);
  p.method = StudyPointMethod(plan, p.point);
  p.model = StudyPointModel(plan, p.point);
  p.inputs = StudyPointInputs(plan, p.point);
  CalculationOptions pointOptions = options;
  pointOptions.method = p.method;
  pointOptions.model = p.model;
  p.result = Calculate(p.inputs, pointOptions);
  // The checks of a solution, once per point, before the rows are made.
  CheckSettings checks;
  checks.marchLimit = plan.maxMarches;
  checks.method = pointOptions.method;
  checks.maxMeltTemp = plan.maxMeltTemp;
  checks.viscosityWindow = plan.viscosityWindow;
  CheckCases(p.result.cases, p.inputs, checks, plan.units);
  for (std::size_t k = 0; k < p.rows.size() && k < p.result.cases.size(); ++k) {
    p.rows[k] =
        MakeStudyRow(p.point, p.inputs, static_cast<int>(k) + 1, p.result.cases[k], p.model);
    p.rows[k].method = pointOptions.method;
  }
  const bool stopped = options.cancel != nullptr && options.cancel->load();
  if (plan.refine && !stopped && !p.result.cases.empty() && p.result.cases.front().converged) {
    RunRefinementSettings settings;
    settings.method = pointOptions.method;
    settings.bounds = plan.bounds;
    settings.maxMarches = plan.maxMarches;
    settings.cancel = options.cancel;
    settings.beforeStation = options.beforeStation;  // the worker's, as above
    const Refinement refinement = RefineRunCases(p.inputs, p.result.cases, settings);
    refinementInterrupted = refinement.interrupted;
    for (std::size_t k = 0; k < p.rows.size() && k < refinement.cases.size(); ++k) {
      if (const std::optional<RefinedLeakage> refined = RefinedLeakageOf(refinement.cases[k])) {
        p.rows[k].refinedLeakageFlow = refined->refinedLeakageFlow;
        p.rows[k].leakageFlowRelativeError = refined->leakageFlowRelativeError;
      }
    }
  }
  p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return p;
}

bool WasInterrupted(const StudyPointResult& p) {
  for (const CaseResult& c : p.result.cases) {
    if (c.outcome == CaseOutcome::Interrupted) {
      return true;
    }
  }
  return false;
}

}  // namespace

StudyRunSummary RunStudy(const StudyPlan& plan, const StudyRunOptions& options,
                         const StudyPointCallback& onPoint) {
  const std::uint64_t total = ShardPointCount(plan);
  const std::uint64_t first = std::min(options.firstOrdinal, total);
  StudyRunSummary summary;
  if (first >= total) {
    return summary;
  }
  const auto jobs = static_cast<std::uint64_t>(StudyWorkers(options.jobs, total - first));
  // One worker gains nothing from another order: its points start in turn,
  // each row as soon as it can be. Several take the costliest first.
  std::function<double(std::uint64_t)> cost = options.pointCost;
  if (!cost && jobs > 1) {
    cost = [&plan](std::uint64_t ordinal) {
      return EstimatedPointCost(StudyPointInputs(plan, ShardPoint(plan, ordinal)));
    };
  }
  Shared shared(StudySchedule(first, total, std::max(kAheadOfDelivery, jobs * kAheadPerJob),
                              std::move(cost)));
  shared.deliver = first;

  // The calculations watch this flag; the caller's flag is carried over to it
  // by the delivering thread, which also raises it when the callback fails.
  std::atomic<bool> halt{false};
  CalculationOptions calcOptions = StudyCalculationOptions(plan, &halt);
  // Each worker also looks at the caller's flag itself, before every station
  // of its calculations and refinements: a cancel reaches every worker at
  // its next station, whatever the delivering thread is doing.
  calcOptions.beforeStation = [&options, &halt](const GridSize& grid) {
    if (options.beforeStation) {
      options.beforeStation(grid);
    }
    if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) {
      halt.store(true, std::memory_order_relaxed);
    }
  };

  const auto worker = [&] {
    while (true) {
      std::uint64_t ordinal = 0;
      {
        std::unique_lock lock(shared.mutex);
        std::optional<std::uint64_t> next;
        shared.changed.wait(lock, [&] {
          if (halt.load() || shared.schedule.Done()) {
            return true;
          }
          next = shared.schedule.Next(shared.deliver);
          return next.has_value();
        });
        if (!next) {
          break;  // halted, or every point has started
        }
        ordinal = *next;
      }
      std::optional<StudyPointResult> point;
      try {
        bool refinementInterrupted = false;
        point = CalculatePoint(plan, ordinal, calcOptions, refinementInterrupted);
        // A refinement stopped by the flag leaves the point unfinished too.
        if (WasInterrupted(*point) || refinementInterrupted || (plan.refine && halt.load())) {
          point.reset();
        }
      } catch (...) {
        std::lock_guard lock(shared.mutex);
        if (!shared.failure) {
          shared.failure = std::current_exception();
        }
        halt = true;
      }
      std::lock_guard lock(shared.mutex);
      shared.finished.emplace(ordinal, std::move(point));
      shared.changed.notify_all();
    }
    std::lock_guard lock(shared.mutex);
    --shared.running;
    shared.changed.notify_all();
  };

  std::vector<std::thread> threads;
  shared.running = static_cast<int>(jobs);
  summary.workers = static_cast<int>(jobs);
  for (std::uint64_t k = 0; k < jobs; ++k) {
    threads.emplace_back(worker);
  }
  const auto stopAndJoin = [&] {
    {
      std::lock_guard lock(shared.mutex);
      halt = true;
      shared.changed.notify_all();
    }
    for (std::thread& t : threads) {
      t.join();
    }
  };

  std::unique_lock lock(shared.mutex);
  while (shared.deliver < total) {
    if (options.cancel != nullptr && options.cancel->load() && !halt.load()) {
      halt = true;
      shared.changed.notify_all();
    }
    auto it = shared.finished.find(shared.deliver);
    if (it == shared.finished.end()) {
      if (shared.running == 0) {
        break;  // stopped: nobody will finish this point
      }
      shared.changed.wait_for(lock, kCancelPoll);
      continue;
    }
    if (!it->second) {
      break;  // stopped by the flag; nothing after it is handed over
    }
    StudyPointResult point = std::move(*it->second);
    shared.finished.erase(it);
    ++shared.deliver;
    shared.changed.notify_all();
    lock.unlock();
    try {
      onPoint(point);
    } catch (...) {
      stopAndJoin();
      throw;
    }
    ++summary.delivered;
    lock.lock();
  }
  lock.unlock();
  stopAndJoin();
  if (shared.failure) {
    std::rethrow_exception(shared.failure);
  }
  summary.interrupted = shared.deliver < total;
  return summary;
}

StudyPointResult CalculateStudyPoint(const StudyPlan& plan, std::uint64_t ordinal,
                                     const std::atomic<bool>* cancel) {
  bool refinementInterrupted = false;
  return CalculatePoint(plan, ordinal, StudyCalculationOptions(plan, cancel),
                        refinementInterrupted);
}

std::vector<StudyRow> RunStudyRows(const StudyPlan& plan, int jobs,
                                   const std::atomic<bool>* cancel) {
  std::vector<StudyRow> rows;
  StudyRunOptions options;
  options.jobs = jobs;
  options.cancel = cancel;
  RunStudy(plan, options, [&](const StudyPointResult& p) {
    rows.push_back(p.rows[0]);
    rows.push_back(p.rows[1]);
  });
  return rows;
}

int StudyWorkers(int jobs, std::uint64_t points) {
  const auto bound = std::min<std::uint64_t>({static_cast<std::uint64_t>(std::max(1, jobs)),
                                              static_cast<std::uint64_t>(AvailableCpus()),
                                              std::max<std::uint64_t>(1, points)});
  return static_cast<int>(bound);
}

int AvailableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace flightleak
