#pragma once
// Everything a client of the catalog database needs: the database and record interfaces, their
// ids and the class id of "Tarvik.Database".
#include "tarvik/catalog_database_interfaces.h"
#include "tarvik/catalog_record_interfaces.h"
