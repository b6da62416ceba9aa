/*
 * Runs workloads on a channel in child processes and gathers what they did. The parent flattens a
 * plan into strings and starts a child by name; the child rebuilds the plan, opens its handles,
 * announces itself if asked, runs its threads, closes the handles and leaves its outcome in a
 * report file and an exit code. Children started with start are collected by waitAll, which reads
 * and deletes their reports. Those run by startAndKill are killed partway and their reports are
 * never read.
 */
#include "reliability/worker_process.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/library.h"
#include "support/names.h"

namespace zelvik::test {
namespace {

// These strings must match the names given to ZELVIK_CHILD below, since a child is started by
// name.
constexpr const char* kWorkerProcess = "workloadProcess";
constexpr const char* kSharedKeysProcess = "sharedKeysProcess";
constexpr const char* kCounterProcess = "counterProcess";

// The children read these by position: 0 is the channel, 1 the report file, 2 the thread count,
// and the plan's own arguments begin at 3, the index each child passes to its plan parser. Adding
// a leading argument means changing that 3 in all three children.
std::vector<std::string> childArguments(const std::string& channelName, const std::string& reportFile, int threads,
                                        std::vector<std::string> plan) {
  std::vector<std::string> args = {channelName, reportFile, std::to_string(threads)};
  for (std::string& arg : plan) args.push_back(std::move(arg));
  return args;
}

std::string reportFilePath() {
  return (std::filesystem::temp_directory_path() / (uniqueName("worker") + ".report")).string();
}

// The handles of a child's threads: one each, or one for all of them.
std::vector<zelvik_channel*> openForThreads(const std::string& channelName, int threads, bool ownHandles) {
  // An empty result means failure, and the children then exit with 2 without writing a report.
  std::vector<zelvik_channel*> channels;
  for (int i = 0; i < threads; ++i) {
    channels.push_back(i == 0 || ownHandles ? lib().cacheInitA(channelName.c_str(), 8) : channels.front());
    if (channels.back() == nullptr) return {};
  }
  return channels;
}

// Needs the same ownHandles as openForThreads. Without handles of their own, the entries all
// repeat the first one, so only that one is closed.
void closeForThreads(const std::vector<zelvik_channel*>& channels, bool ownHandles) {
  for (size_t i = 0; i < channels.size(); ++i) {
    if (i == 0 || ownHandles) lib().cacheClose(channels[i]);
  }
}

// Tells the parent that the child's channels are open, by storing `token`
// under "ready" in the channel `announceTo`.
void announceWorking(const std::string& announceTo, const std::string& token) {
  if (announceTo.empty()) return;
  zelvik_channel* announcements = lib().cacheInitA(announceTo.c_str(), 2);
  lib().cacheSetA(announcements, "ready", token.c_str());
}

// Exit code 0 means no failures and 1 means some; the text goes to standard error. The report is
// written in both cases, so the parent can still merge the pairs of a child that failed.
int reportAndExit(const std::string& reportFile, const WorkerReport& report, const std::string& failures) {
  writeReport(reportFile, report);
  std::fputs(failures.c_str(), stderr);
  return failures.empty() ? 0 : 1;
}

}  // namespace

void WorkerProcesses::startChild(const char* child, const std::string& channelName, int threads,
                                 std::vector<std::string> plan) {
  // The path goes in first because the arguments below take it from reports_.back(). Both lists
  // grow together, so index i in each is the same child.
  reports_.push_back(reportFilePath());
  processes_.push_back(
      std::make_unique<ChildProcess>(child, childArguments(channelName, reports_.back(), threads, std::move(plan))));
}

void WorkerProcesses::start(const std::string& channelName, int threads, const WorkloadPlan& plan) {
  startChild(kWorkerProcess, channelName, threads, planArguments(plan));
}

void WorkerProcesses::start(const std::string& channelName, int threads, const SharedKeysPlan& plan) {
  startChild(kSharedKeysProcess, channelName, threads, sharedKeysArguments(plan));
}

void WorkerProcesses::start(const std::string& channelName, int threads, const CounterPlan& plan) {
  startChild(kCounterProcess, channelName, threads, counterArguments(plan));
}

// Waits in the order of starting and returns the exit codes in that order. Results are added to
// what merged already holds. The lists are not emptied but the report files are deleted, so a
// second call would find no reports.
std::vector<int> WorkerProcesses::waitAll(WorkerReport& merged) {
  std::vector<int> exitCodes;
  for (size_t i = 0; i < processes_.size(); ++i) {
    // The report is complete only once the child has ended, so the wait comes before the read.
    exitCodes.push_back(processes_[i]->wait());
    const WorkerReport report = readReport(reports_[i]);
    merged.pairs.insert(report.pairs.begin(), report.pairs.end());
    merged.operations += report.operations;
    std::remove(reports_[i].c_str());
  }
  return exitCodes;
}

bool WorkerProcesses::startAndKillChild(const char* child, const std::string& channelName, int threads,
                                        std::vector<std::string> plan, const std::string& announceTo,
                                        const std::string& token, int milliseconds) {
  zelvik_channel* announcements = nullptr;
  if (!announceTo.empty()) {
    announcements = lib().cacheInitA(announceTo.c_str(), 2);
    // Removes a token left by an earlier child before this one starts; with an equal seed it would
    // otherwise pass for the new child's announcement.
    lib().cacheDeleteA(announcements, "ready");
  }
  // This report path is not added to reports_, so waitAll knows nothing of the victim.
  ChildProcess victim(child, childArguments(channelName, reportFilePath(), threads, std::move(plan)));
  // Without an announcement channel there is nothing to wait for: the loop is skipped, the result
  // is true, and the delay before the kill runs from the child's start.
  bool working = announcements == nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls about every millisecond for at most 60 seconds. A plan with seed 7 is announced as "7",
  // so any other value under "ready" keeps the loop going.
  while (!working && std::chrono::steady_clock::now() < deadline) {
    working = token == lib().cacheGetA(announcements, "ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (announcements != nullptr) lib().cacheClose(announcements);
  // Counted from the announcement, which the child makes after opening its channels and just
  // before running its threads, so that the kill falls into the work rather than the startup. A
  // child that never announced is killed too, and the result is then false.
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  victim.kill();
  return working;
}

bool WorkerProcesses::startAndKill(const std::string& channelName, const WorkloadPlan& plan, int milliseconds) {
  return startAndKillChild(kWorkerProcess, channelName, 1, planArguments(plan), plan.announceTo,
                           std::to_string(plan.seed), milliseconds);
}

bool WorkerProcesses::startAndKill(const std::string& channelName, int threads, const SharedKeysPlan& plan,
                                   int milliseconds) {
  return startAndKillChild(kSharedKeysProcess, channelName, threads, sharedKeysArguments(plan), plan.announceTo,
                           std::to_string(plan.seed), milliseconds);
}

bool WorkerProcesses::startAndKill(const std::string& channelName, int threads, const CounterPlan& plan,
                                   int milliseconds) {
  return startAndKillChild(kCounterProcess, channelName, threads, counterArguments(plan), plan.announceTo,
                           std::to_string(plan.seed), milliseconds);
}

ZELVIK_CHILD(workloadProcess) {
  const std::vector<zelvik_channel*> channels = openForThreads(args.at(0), std::stoi(args.at(2)), true);
  if (channels.empty()) return 2;
  const WorkloadPlan plan = planFromArguments(args, 3);
  announceWorking(plan.announceTo, std::to_string(plan.seed));
  const std::vector<WorkloadResult> results = runWorkloadThreads(channels, plan);
  WorkerReport report{mergedPairs(results)};
  for (const WorkloadResult& result : results) report.operations += result.operations;
  closeForThreads(channels, true);
  return reportAndExit(args.at(1), report, failuresOf(results));
}

// The report's pairs are the writers' last words (shared_keys.h), its count
// the calls made.
ZELVIK_CHILD(sharedKeysProcess) {
  // Parsed before the channels are opened, unlike in the other children, because ownsHandle
  // decides whether the threads get one handle or several.
  const SharedKeysPlan plan = sharedKeysPlanFromArguments(args, 3);
  const std::vector<zelvik_channel*> channels = openForThreads(args.at(0), std::stoi(args.at(2)), plan.ownsHandle);
  if (channels.empty()) return 2;
  announceWorking(plan.announceTo, std::to_string(plan.seed));
  const SharedKeysResult result = runSharedKeys(channels, plan);
  closeForThreads(channels, plan.ownsHandle);
  return reportAndExit(args.at(1), WorkerReport{result.lastWords, result.calls}, failuresOf(result));
}

// The report's count is the increments acknowledged.
ZELVIK_CHILD(counterProcess) {
  const CounterPlan plan = counterPlanFromArguments(args, 3);
  const std::vector<zelvik_channel*> channels = openForThreads(args.at(0), std::stoi(args.at(2)), true);
  if (channels.empty()) return 2;
  announceWorking(plan.announceTo, std::to_string(plan.seed));
  const CounterResult result = runCounters(channels, plan);
  closeForThreads(channels, true);
  std::string failures;
  // One failure per line; the string stays empty when there are none, which reportAndExit takes as
  // success.
  for (const std::string& failure : result.failures) failures += failure + "\n";
  return reportAndExit(args.at(1), WorkerReport{{}, result.acknowledged}, failures);
}

}  // namespace zelvik::test
