/*
 * Keeps the pairs in an ordered map inside a named shared-memory segment. An Instance creates the
 * segment, builds the Table in it and fills the map; a Client opens the segment by name and finds
 * the same Table. Client calls hold the table's mutex throughout, so calls from several processes
 * take turns. The segment's name lasts until the Instance is destroyed.
 */
#include "compare/store_boost.h"

#include <boost/container/string.hpp>
#include <boost/interprocess/allocators/allocator.hpp>
#include <boost/interprocess/containers/map.hpp>
#include <boost/interprocess/managed_shared_memory.hpp>
#include <boost/interprocess/sync/interprocess_mutex.hpp>
#include <boost/interprocess/sync/scoped_lock.hpp>
#include <string_view>

#include "support/process_id.h"

namespace zelvik::bench {
namespace {

namespace ipc = boost::interprocess;
using Segment = ipc::managed_shared_memory;
using CharAllocator = ipc::allocator<char, Segment::segment_manager>;
using ShmString = boost::container::basic_string<char, std::char_traits<char>, CharAllocator>;

std::string_view viewOf(const ShmString& text) { return {text.data(), text.size()}; }
std::string_view viewOf(std::string_view text) { return text; }

// Orders stored strings and looks them up by a plain view, without a
// shared-memory string made for every lookup.
struct ViewLess {
  using is_transparent = void;
  // Either side may be a stored string or a view; viewOf turns both into views, so find needs no
  // allocation in the segment.
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const { return viewOf(a) < viewOf(b); }
};

using Entry = std::pair<const ShmString, ShmString>;
using EntryAllocator = ipc::allocator<Entry, Segment::segment_manager>;
using Map = ipc::map<ShmString, ShmString, ViewLess, EntryAllocator>;

// Mutex and map form one object, so a single lookup by name gives a client both.
struct Table {
  explicit Table(const EntryAllocator& allocator) : map(ViewLess(), allocator) {}
  ipc::interprocess_mutex mutex;
  Map map;
};

constexpr const char* kTableName = "table";

// The segment does not grow, so its size must cover the whole run: 16 MiB plus 256 bytes a pair,
// which for 100,000 pairs is 16,777,216 + 25,600,000 = 42,377,216 bytes.
size_t segmentBytes(size_t pairs) { return (size_t{16} << 20) + pairs * 256; }

}  // namespace

struct BoostStore::Client::Mapped {
  // The segment is declared before table and therefore initialized first, which the find depends
  // on.
  explicit Mapped(const std::string& name) : segment(ipc::open_only, name.c_str()), table(segment.find<Table>(kTableName).first) {}
  Segment segment;
  Table* table;
};

BoostStore::Instance::Instance(const Workload& work) {
  static int instances = 0;
  segment_ = "zelvik_bench_boost_" + std::to_string(currentProcessId()) + "_" + std::to_string(instances++);
  // create_only throws if the name exists, so any segment left under this name goes first.
  ipc::shared_memory_object::remove(segment_.c_str());
  Segment segment(ipc::create_only, segment_.c_str(), segmentBytes(work.size()));
  Table* table = segment.construct<Table>(kTableName)(EntryAllocator(segment.get_segment_manager()));
  // The strings must allocate from the segment too; characters on this process's heap would be out
  // of reach for other processes.
  CharAllocator chars(segment.get_segment_manager());
  for (size_t i = 0; i < work.size(); ++i) {
    table->map.emplace(ShmString(work.keys[i].data(), work.keys[i].size(), chars),
                       ShmString(work.values[i].data(), work.values[i].size(), chars));
  }
}

BoostStore::Instance::~Instance() { ipc::shared_memory_object::remove(segment_.c_str()); }

BoostStore::Client::Client(const Instance& instance) : mapped_(std::make_unique<Mapped>(instance.segment())) {}

BoostStore::Client::~Client() = default;

void BoostStore::Client::get(const std::string& key, std::string& out) {
  Table& table = *mapped_->table;
  ipc::scoped_lock<ipc::interprocess_mutex> lock(table.mutex);
  const auto found = table.map.find(std::string_view(key));
  // The value is copied out while the lock is held, since another process may change or free it
  // afterwards.
  if (found != table.map.end()) out.assign(found->second.data(), found->second.size());
  else out.clear();
}

void BoostStore::Client::exists(const std::string& key, bool& found) {
  Table& table = *mapped_->table;
  ipc::scoped_lock<ipc::interprocess_mutex> lock(table.mutex);
  found = table.map.find(std::string_view(key)) != table.map.end();
}

void BoostStore::Client::set(const std::string& key, const std::string& value) {
  Table& table = *mapped_->table;
  ipc::scoped_lock<ipc::interprocess_mutex> lock(table.mutex);
  // A stored key has its value assigned in place, keeping its node; new strings for key and value
  // are built only when the key is absent.
  const auto found = table.map.find(std::string_view(key));
  if (found != table.map.end()) {
    found->second.assign(value.data(), value.size());
    return;
  }
  CharAllocator chars(mapped_->segment.get_segment_manager());
  table.map.emplace(ShmString(key.data(), key.size(), chars), ShmString(value.data(), value.size(), chars));
}

void BoostStore::Client::remove(const std::string& key) {
  Table& table = *mapped_->table;
  ipc::scoped_lock<ipc::interprocess_mutex> lock(table.mutex);
  const auto found = table.map.find(std::string_view(key));
  // Removing an absent key changes nothing.
  if (found != table.map.end()) table.map.erase(found);
}

// The map's own clear, under the lock as every access: it gives each node
// and its two strings back to the segment.
void BoostStore::Client::clear() {
  Table& table = *mapped_->table;
  ipc::scoped_lock<ipc::interprocess_mutex> lock(table.mutex);
  table.map.clear();
}

}  // namespace zelvik::bench
