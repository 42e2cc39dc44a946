// Whether the tests run under Wine, whose libraries leave out some of what Windows does.
#pragma once

bool UnderWine();
