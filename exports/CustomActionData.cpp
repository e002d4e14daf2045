#include "exports/CustomActionData.h"
