#pragma once
// Workspaces lent to the calls running on one model: a call takes an idle workspace (or a new
// one) for its duration and gives it back on return, so concurrent calls never share scratch
// while sequential calls reuse the same buffers and cached primitives.

#include <memory>
#include <mutex>
#include <vector>

#include "asr/layers/workspace.h"

namespace asr {

class WorkspacePool {
 public:
  // A workspace on loan; returned to its pool when destroyed.
  class Lease {
   public:
    Lease(WorkspacePool& pool, std::unique_ptr<Workspace> workspace) : pool_(&pool), workspace_(std::move(workspace)) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    Workspace& operator*() const { return *workspace_; }
    Workspace* operator->() const { return workspace_.get(); }

   private:
    WorkspacePool* pool_;
    std::unique_ptr<Workspace> workspace_;
  };

  Lease acquire();

  // Workspaces made so far (as many as calls ever ran at once).
  std::size_t created() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Workspace>> idle_;
  std::size_t created_ = 0;
};

}  // namespace asr
