#pragma once
// How a job reaches the share service: the cipher of its query and body, and the HTTP request that carries it.

#include "platform/runloop/operation_queue.h"
#include "share/client/job.h"

#include <memory>
#include <optional>
#include <string>

// The cryptor's Base64 cipher text of a text, and the text of a Base64 cipher text (NUL fill kept).
std::optional<std::string> shareEncipher(const std::string& plain);
std::optional<std::string> shareDecipher(const std::string& cipher);

// Sends the job by its network type through the shared HTTP client; its reply reaches handleSuccessJson or
// handleFail on the main thread. Returns the operation, so the job can cancel it.
std::shared_ptr<platform::Operation> sendJob(const RAVazivuJobPtr& job);

// Cancels the transfers of the current data manager's jobs and empties its queue; the job in flight ends once
// through handleFail with the cancellation error.
void cancelCurrentQueue();
