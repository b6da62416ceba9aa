/*
 * Carries one mirror through its life, from opening the channel to the closing report, and turns
 * the outcome into the exit status.
 */
#include "mirror/run_mirror.h"

#include "host/host_network.h"
#include "host/interrupt.h"
#include "mirror/mirror_session.h"
#include "output/exit_status.h"

namespace zelvik_tool {

int runMirror(const MirrorSettings& settings, const LoadedLibrary& library) {
  catchInterrupts();
  host::ignoreBrokenPipes();
  std::optional<MirrorChannel> channel = MirrorChannel::open(settings.channel, library, settings.megabytes);
  // No report exists yet, so a channel that does not open ends the run without a started or
  // stopped message.
  if (!channel) return kFailed;
  MirrorReport report(settings.json, settings.channel, settings.hash, settings.redis.shown());
  report.started(settings.intervalMs, settings.readOnly, settings.once);
  Mirror mirror(std::move(*channel), settings, report);
  MirrorSession session(mirror, settings, report);
  // The session tells why when it fails.
  if (!session.reach() || (!settings.once && !session.run())) return kFailed;
  // With `once` set, a successful reach() alone leads here.
  report.stopped(mirror.totals());
  return kSucceeded;
}

}  // namespace zelvik_tool
