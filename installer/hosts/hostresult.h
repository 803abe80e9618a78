#pragma once

// Results of the start-up file integrations.
namespace hosts {
constexpr int Success = 0; // also when the user's file was already current
constexpr int Failed = 1;
} // namespace hosts
