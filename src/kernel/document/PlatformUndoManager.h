// Stand-in for the platform undo manager object that each view state makes and releases.
#pragma once

/// Holds nothing and does nothing: the view state creates one and deletes it, and no other
/// code uses it (document undo lives in UndoManager).
class PlatformUndoManager
{
};
