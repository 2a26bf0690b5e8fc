#include "asr/models/workspace_pool.h"

namespace asr {

WorkspacePool::Lease::~Lease() {
  if (!workspace_) return;
  std::lock_guard<std::mutex> lock(pool_->mutex_);
  pool_->idle_.push_back(std::move(workspace_));
}

WorkspacePool::Lease WorkspacePool::acquire() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      auto workspace = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(workspace));
    }
    ++created_;
    idle_.reserve(created_);  // giving it back never allocates
  }
  return Lease(*this, std::make_unique<Workspace>());
}

std::size_t WorkspacePool::created() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return created_;
}

}  // namespace asr
