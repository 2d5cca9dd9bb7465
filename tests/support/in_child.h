#pragma once
// Work in a forked copy of the test process, for tests that change what a process cannot
// undo (its root folder, its user).
#include <functional>
#include <string>

namespace qm::test {

// Runs `work` in a forked child and returns what it returned, or "failed: " and the
// message of what it threw, or "child crashed". Throws std::runtime_error when the child
// cannot be made.
std::string in_child(const std::function<std::string()>& work);

// Switches the calling process to the unprivileged user "nobody"; false when not allowed.
bool become_nobody();

}  // namespace qm::test
