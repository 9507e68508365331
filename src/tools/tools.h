// tools.h: what the companion programs share (see each tool's own header).
#pragma once
