// The whole base-class layer in one include.
#pragma once

#include "AMThread.h"
#include "BaseFilter.h"
#include "BaseInputPin.h"
#include "BaseOutputPin.h"
#include "BasePin.h"
#include "ClassFactory.h"
#include "ComBase.h"
#include "CritSec.h"
#include "EnumMediaTypes.h"
#include "EnumPins.h"
#include "MediaType.h"
#include "Setup.h"
#include "Source.h"
#include "SourceStream.h"
