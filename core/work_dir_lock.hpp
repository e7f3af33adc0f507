#pragma once
// One run at a time in a working directory.

namespace kesmor {

/// Locks the working directory for the rest of the process (the kernel releases the lock when
/// the process ends, however it ends). The lock is taken on the directory itself, so no lock file
/// appears among the files the front end reads. RunInProgress when another process holds it;
/// RunError when the directory cannot be locked.
void lockWorkDir();

}  // namespace kesmor
