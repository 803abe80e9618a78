#pragma once

namespace hosts {

// Results of the start-up file integrations.
enum IntegrationResult : int {
    IntegrationOk = 0, // also when the user's file was already current
    IntegrationFailed = 1,
};

} // namespace hosts
