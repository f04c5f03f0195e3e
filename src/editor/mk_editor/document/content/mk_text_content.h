#pragma once

#include "editor/mk_editor/document/content/mk_node_content.h"

// The content strategy of text nodes.
class MkTextContent : public MkNodeContent
{
};
