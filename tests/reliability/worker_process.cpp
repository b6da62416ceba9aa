#include "reliability/worker_process.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/library.h"
#include "support/names.h"

namespace zelvik::test {
namespace {

constexpr const char* kWorkerProcess = "workloadProcess";

std::vector<std::string> workerArguments(const std::string& channelName, const std::string& reportFile, int threads,
                                         const WorkloadPlan& plan) {
  std::vector<std::string> args = {channelName, reportFile, std::to_string(threads)};
  for (std::string& arg : planArguments(plan)) args.push_back(std::move(arg));
  return args;
}

std::string reportFilePath() {
  return (std::filesystem::temp_directory_path() / (uniqueName("worker") + ".report")).string();
}

}  // namespace

void WorkerProcesses::start(const std::string& channelName, int threads, const WorkloadPlan& plan) {
  reports_.push_back(reportFilePath());
  processes_.push_back(
      std::make_unique<ChildProcess>(kWorkerProcess, workerArguments(channelName, reports_.back(), threads, plan)));
}

std::vector<int> WorkerProcesses::waitAll(WorkerReport& merged) {
  std::vector<int> exitCodes;
  for (size_t i = 0; i < processes_.size(); ++i) {
    exitCodes.push_back(processes_[i]->wait());
    const WorkerReport report = readReport(reports_[i]);
    merged.pairs.insert(report.pairs.begin(), report.pairs.end());
    merged.operations += report.operations;
    std::remove(reports_[i].c_str());
  }
  return exitCodes;
}

bool WorkerProcesses::startAndKill(const std::string& channelName, const WorkloadPlan& plan, int milliseconds) {
  zelvik_channel* announcements = nullptr;
  const std::string seed = std::to_string(plan.seed);
  if (!plan.announceTo.empty()) {
    announcements = lib().cacheInitA(plan.announceTo.c_str(), 2);
    lib().cacheDeleteA(announcements, "ready");
  }
  ChildProcess victim(kWorkerProcess, workerArguments(channelName, reportFilePath(), 1, plan));
  bool working = announcements == nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!working && std::chrono::steady_clock::now() < deadline) {
    working = seed == lib().cacheGetA(announcements, "ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (announcements != nullptr) lib().cacheClose(announcements);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  victim.kill();
  return working;
}

ZELVIK_CHILD(workloadProcess) {
  const int threads = std::stoi(args.at(2));
  std::vector<zelvik_channel*> channels;
  for (int i = 0; i < threads; ++i) {
    channels.push_back(lib().cacheInitA(args.at(0).c_str(), 8));
    if (channels.back() == nullptr) return 2;
  }
  const WorkloadPlan plan = planFromArguments(args, 3);
  if (!plan.announceTo.empty()) {
    zelvik_channel* announcements = lib().cacheInitA(plan.announceTo.c_str(), 2);
    lib().cacheSetA(announcements, "ready", std::to_string(plan.seed).c_str());
  }
  const std::vector<WorkloadResult> results = runWorkloadThreads(channels, plan);
  WorkerReport report{mergedPairs(results)};
  for (const WorkloadResult& result : results) report.operations += result.operations;
  writeReport(args.at(1), report);
  for (zelvik_channel* channel : channels) lib().cacheClose(channel);
  const std::string failures = failuresOf(results);
  std::fputs(failures.c_str(), stderr);
  return failures.empty() ? 0 : 1;
}

}  // namespace zelvik::test
