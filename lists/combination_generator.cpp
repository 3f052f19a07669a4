#include "lists/combination_generator.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace vennorick {

namespace {

constexpr std::string_view line_end = "\r\n";

// Calls the sink on a thread of its own, one write at a time, in order.
// Without a thread (none could be started) it writes on the caller's.
class SinkWriter {
 public:
  explicit SinkWriter(ByteSink& sink) : sink_(sink) {
    try {
      thread_ = std::thread([this] { serve(); });
    } catch (const std::system_error&) {
    }
  }
  ~SinkWriter() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Starts writing bytes, which must stay untouched until wait() returns.
  void post(std::string_view bytes) {
    if (!thread_.joinable()) {
      ok_ = ok_ && sink_.write(bytes);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      job_ = bytes;
      busy_ = true;
    }
    changed_.notify_all();
  }
  // Waits for the write in progress; false once any write has failed.
  bool wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
    return ok_;
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return busy_ || quit_; });
      if (!busy_) return;
      std::string_view job = job_;
      lock.unlock();
      bool written = sink_.write(job);
      lock.lock();
      ok_ = ok_ && written;
      busy_ = false;
      changed_.notify_all();
    }
  }

  ByteSink& sink_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string_view job_;
  bool busy_ = false;
  bool quit_ = false;
  bool ok_ = true;
  std::thread thread_;  // last: started once the members above exist
};

// The output buffer in front of the sink: two halves, so that one is being
// filled while the other is written.
class OutputBuffer {
 public:
  OutputBuffer(ByteSink& sink, std::size_t capacity, const std::atomic<bool>* stop)
      : capacity_(std::max<std::size_t>(capacity, 1)), stop_(stop), writer_(sink) {
    for (auto& half : halves_) half = std::make_unique_for_overwrite<char[]>(capacity_);
  }
  ~OutputBuffer() { writer_.wait(); }

  std::size_t room() const { return capacity_ - used_; }
  char* end() { return halves_[current_].get() + used_; }
  void advance(std::size_t n) { used_ += n; }
  bool failed() const { return failed_; }
  bool stopped() const { return stopped_; }
  bool ok() const { return !failed_ && !stopped_; }

  // Hands the filled half to the writer and goes on in the other one.
  bool flush() {
    if (!ok()) return false;
    if (stop_ && stop_->load(std::memory_order_relaxed)) {
      stopped_ = true;
      return false;
    }
    if (used_ == 0) return true;
    if (!drain()) return false;
    writer_.post({halves_[current_].get(), used_});
    current_ ^= 1;
    used_ = 0;
    return true;
  }

  // Waits for the write in progress; false once any write has failed.
  bool drain() {
    if (!writer_.wait()) failed_ = true;
    return !failed_;
  }

  // Slow path for pieces that do not fit: buffered when they can be,
  // straight to the sink when larger than the whole buffer.
  bool append(std::string_view piece) {
    if (piece.size() > room() && !flush()) return false;
    if (piece.size() > capacity_) {
      if (!drain()) return false;
      writer_.post(piece);
      return drain();
    }
    std::memcpy(end(), piece.data(), piece.size());
    advance(piece.size());
    return true;
  }

 private:
  std::size_t capacity_;
  std::unique_ptr<char[]> halves_[2];
  int current_ = 0;
  std::size_t used_ = 0;
  const std::atomic<bool>* stop_;
  bool failed_ = false;
  bool stopped_ = false;
  SinkWriter writer_;  // last: its thread ends before the halves go
};

// Reports the whole per cent done, each value once.
class ProgressMeter {
 public:
  ProgressMeter(const std::function<void(int)>& report, double total) : report_(report), total_(total) {
    if (report_) report_(0);
    set_next();
  }
  void add(std::size_t lines) {
    done_ += static_cast<double>(lines);
    if (done_ < next_at_) return;
    int percent = static_cast<int>(std::min(100.0, done_ * 100.0 / total_));
    if (percent > shown_ && percent < 100) {
      shown_ = percent;
      if (report_) report_(percent);
    }
    set_next();
  }
  void finish() {
    if (report_ && shown_ < 100) report_(100);
    shown_ = 100;
  }

 private:
  void set_next() { next_at_ = total_ * (shown_ + 1) / 100.0; }
  const std::function<void(int)>& report_;
  double total_;
  double done_ = 0;
  double next_at_ = 0;
  int shown_ = 0;
};

}  // namespace

double combination_count(const std::vector<SegmentList>& chain) {
  if (chain.empty()) return 0;
  double count = 1;
  for (const SegmentList& list : chain) count *= static_cast<double>(list.size());
  return count;
}

CombinationOutcome generate_combinations(const std::vector<SegmentList>& chain, std::string_view separator,
                                         ByteSink& sink, const CombinationOptions& options) {
  double total = combination_count(chain);
  ProgressMeter meter(options.progress, total > 0 ? total : 1);
  if (total == 0) {
    meter.finish();
    return CombinationOutcome::done;
  }

  const std::size_t levels = chain.size();
  const std::size_t prefix_levels = levels - 1;

  // The innermost list's lines, each with its line end, side by side.
  const SegmentList& last = chain.back();
  std::string inner;
  std::vector<std::size_t> inner_offset;
  inner_offset.reserve(last.size() + 1);
  for (const Text& segment : last) {
    inner_offset.push_back(inner.size());
    inner.append(segment).append(line_end);
  }
  inner_offset.push_back(inner.size());
  const std::size_t inner_count = last.size();

  // The pieces of the prefix levels; the separator belongs to list 1's piece.
  std::vector<std::vector<std::string>> pieces(prefix_levels);
  for (std::size_t k = 0; k < prefix_levels; ++k) {
    pieces[k].reserve(chain[k].size());
    for (const Text& segment : chain[k]) {
      pieces[k].push_back(k == 0 ? segment + std::string(separator) : segment);
    }
  }

  OutputBuffer out(sink, options.buffer_size, options.stop);
  std::vector<std::size_t> index(prefix_levels, 0);
  std::vector<std::size_t> prefix_length(prefix_levels + 1, 0);
  std::string prefix;
  auto rebuild_prefix = [&](std::size_t from) {
    prefix.resize(prefix_length[from]);
    for (std::size_t k = from; k < prefix_levels; ++k) {
      prefix.append(pieces[k][index[k]]);
      prefix_length[k + 1] = prefix.size();
    }
  };
  rebuild_prefix(0);

  for (;;) {
    // One block: the current prefix before every line of the innermost list.
    const std::size_t p = prefix.size();
    const std::size_t block = p * inner_count + inner.size();
    if (block <= out.room()) {
      char* dst = out.end();
      if (p == 0) {
        std::memcpy(dst, inner.data(), inner.size());
      } else {
        const char* src = inner.data();
        for (std::size_t j = 0; j < inner_count; ++j) {
          std::size_t n = inner_offset[j + 1] - inner_offset[j];
          std::memcpy(dst, prefix.data(), p);
          std::memcpy(dst + p, src + inner_offset[j], n);
          dst += p + n;
        }
      }
      out.advance(block);
    } else {
      for (std::size_t j = 0; j < inner_count; ++j) {
        std::string_view line(inner.data() + inner_offset[j], inner_offset[j + 1] - inner_offset[j]);
        if (!out.append(prefix) || !out.append(line)) break;
      }
    }
    if (!out.ok()) break;
    meter.add(inner_count);

    // Next prefix: an odometer over the prefix levels, the last one fastest.
    std::size_t k = prefix_levels;
    while (k > 0) {
      --k;
      if (++index[k] < pieces[k].size()) break;
      index[k] = 0;
      if (k == 0) {
        k = prefix_levels + 1;  // every prefix done
        break;
      }
    }
    if (k > prefix_levels || prefix_levels == 0) break;
    rebuild_prefix(k);
  }

  if (out.ok()) out.flush();
  out.drain();
  if (out.failed()) return CombinationOutcome::write_failed;
  if (out.stopped()) return CombinationOutcome::stopped;
  meter.finish();
  return CombinationOutcome::done;
}

}  // namespace vennorick
