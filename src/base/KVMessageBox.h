// Tells the user of a failure. A facade: the front end installs a modal alert, tests a
// recorder; until then messages go to standard error.
#pragma once

#include <functional>
#include <string>

typedef std::function<void(const std::wstring&)> MessageBoxHandler;

/// Shows the text and returns when the user has dismissed it.
void KVMessageBox(const std::wstring& text);

/// Installs the handler that shows messages; an empty one restores the default.
/// Returns the handler that was installed before.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
