/*
 * Integer ids for the tests: 201 to 203 and 299.
 */
#pragma once
#define IDS_TEST_KEY_WITH_DIR    201
#define IDS_TEST_KEY_WITHOUT_DIR 202
#define IDS_TEST_GREETING        203
#define IDS_TEST_MISSING         299
