#pragma once

#include "editor/doc_type/mk_doc_action_set.h"

// The editing actions of Markdown notes, in the order of their ids.
MkDocActionSet mkMdDocActions();
