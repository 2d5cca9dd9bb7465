// One header, chosen by the build: whether this compiles shows which headers a target sees.
#include QM_PROBE_HEADER
