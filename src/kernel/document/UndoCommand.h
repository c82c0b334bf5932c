// One step of a document's undo history: a snapshot of the whole fragment list.
#pragma once

#include <string>
#include <vector>

#include "base/AudioFragment.h"

/// A plain record; it owns its vector and string, never the controllers the fragments
/// point to.
struct UndoCommand
{
    int Type = 0;                          ///< 0: a fragment-list snapshot, the only kind carried out
    std::vector<AudioFragment> Fragments;  ///< the list before the edit (for redo: before the undo)
    std::wstring Description;              ///< "Paste" or "Remove"
    int GroupID = -1;                      ///< the undo group, set by UndoManager::AddUndo
};
