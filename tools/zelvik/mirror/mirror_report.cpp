/*
 * Turns what happens to a mirror into output, in one of two forms chosen by json_. In the JSON
 * form a method starts a line with event(), adds its own fields and hands it to emit(), then
 * returns before the text form. Otherwise it builds one sentence and passes it to text(), which
 * writes to standard error. The methods change no member and ask for no order of calls, so a new
 * event needs just these two branches.
 */
#include "mirror/mirror_report.h"

#include <cstdio>

#include "output/json_text.h"
#include "output/messages.h"
#include "output/standard_output.h"
#include "util/counted.h"

namespace zelvik_tool {
namespace {

Json event(const char* name, const std::string& channel) {
  Json line;
  line["event"] = name;
  putText(line, "channel", channel);
  return line;
}

// The flush matters when standard output is a pipe or a file, where stdio may hold lines back
// until a block is full: a program reading the events would otherwise learn of them late.
void emit(const Json& line) {
  writeOut(jsonLine(line));
  std::fflush(stdout);
}

// Writes skipped even when it is 0, so that a program finds the same three fields each time; the
// text form leaves a zero out.
void putCounts(Json& line, const MirrorCounts& counts) {
  line["sent"] = counts.sent;
  line["received"] = counts.received;
  line["skipped"] = counts.skipped;
}

// 100 becomes "0.1 s" and 5000 becomes "5.0 s". The longest int32_t gives 12 characters, well
// within the buffer.
std::string seconds(int32_t milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", milliseconds / 1000.0);
  return text;
}

}  // namespace

void MirrorReport::text(const std::string& line) const { std::fprintf(stderr, "zelvik mirror: %s\n", line.c_str()); }

std::string MirrorReport::counted(const MirrorCounts& counts) const {
  // The namespace must be named here, since the member of the same name hides the free function
  // inside the class.
  std::string line = "sent " + zelvik::counted(counts.sent, "change") + ", received " +
                     zelvik::counted(counts.received, "change");
  if (counts.skipped > 0) line += ", skipped " + zelvik::counted(counts.skipped, "value");
  return line;
}

void MirrorReport::started(int32_t intervalMs, bool readOnly, bool once) {
  if (json_) {
    Json line = event("started", channel_);
    putText(line, "hash", hash_);
    line["redis"] = redis_;
    line["interval_ms"] = intervalMs;
    line["read_only"] = readOnly;
    line["once"] = once;
    emit(line);
    return;
  }
  // `once` wins over `readOnly`: with both set the line says "merging", and the interval is left
  // out as well. The JSON form carries both flags and the interval as they are.
  std::string how = once ? "merging" : readOnly ? "receiving into" : "mirroring";
  text(how + " channel " + inQuotes(channel_) + " and Redis hash " + inQuotes(hash_) + " at " + redis_ +
       (once ? "" : ", looking at the channel every " + std::to_string(intervalMs) + " ms"));
}

void MirrorReport::connected() {
  if (json_) {
    Json line = event("connected", channel_);
    line["redis"] = redis_;
    emit(line);
    return;
  }
  text("connected to " + redis_);
}

void MirrorReport::merged(const MirrorCounts& counts) {
  if (json_) {
    Json line = event("merged", channel_);
    putText(line, "hash", hash_);
    putCounts(line, counts);
    emit(line);
    return;
  }
  text("merged with hash " + inQuotes(hash_) + ": " + counted(counts));
}

void MirrorReport::lost(const std::string& problem) {
  if (json_) {
    Json line = event("lost", channel_);
    line["redis"] = redis_;
    putText(line, "message", problem);
    emit(line);
    return;
  }
  text("lost the connection to " + redis_ + ": " + problem + "; the channel goes on here");
}

void MirrorReport::unreachable(const std::string& problem, int32_t retryMs) {
  if (json_) {
    Json line = event("unreachable", channel_);
    line["redis"] = redis_;
    putText(line, "message", problem);
    line["retry_in_ms"] = retryMs;
    emit(line);
    return;
  }
  text("cannot reach " + redis_ + ": " + problem + "; the channel goes on here, trying again in " +
       seconds(retryMs));
}

void MirrorReport::skipped(const std::string& key, const std::string& why) {
  if (json_) {
    Json line = event("skipped", channel_);
    putText(line, "key", key);
    putText(line, "message", why);
    emit(line);
    return;
  }
  text("skipped key " + inQuotes(key) + " of hash " + inQuotes(hash_) + ": " + why);
}

void MirrorReport::damaged() {
  // Built before the branch because both forms give the same explanation.
  const std::string why = "the records of channel " + inQuotes(channel_) +
                          " end in damage: the mirror sees the whole ones before it; `zelvik check` tells more";
  if (json_) {
    Json line = event("damaged", channel_);
    putText(line, "message", why);
    emit(line);
    return;
  }
  text(why);
}

void MirrorReport::stopped(const MirrorCounts& totals) {
  if (json_) {
    Json line = event("stopped", channel_);
    putCounts(line, totals);
    emit(line);
    return;
  }
  text("stopped; in all " + counted(totals));
}

void MirrorReport::failed(const std::string& problem) {
  if (json_) {
    Json line = event("failed", channel_);
    putText(line, "message", problem);
    emit(line);
    return;
  }
  // The problem stands alone, without words around it, so the caller must pass a complete message.
  text(problem);
}

}  // namespace zelvik_tool
