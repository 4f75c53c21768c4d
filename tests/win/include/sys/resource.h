// Windows has no resource limits: tests/win/posix.h stands in for the header's names.
#pragma once
