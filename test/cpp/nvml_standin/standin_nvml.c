/*
 * A stand-in for NVIDIA's management library, written for the tests from
 * NVML's published API reference: the GPUs and their answers are read from
 * the scenario file RIGWATCH_NVML_STANDIN_SCENARIO names, at the first
 * nvmlInit_v2.
 *
 *   init_fails 9                   nvmlInit_v2 gives this result
 *   gpu 0000:01:00.0               a GPU, by the bus ID NVML takes
 *   name NVIDIA GeForce RTX 4090
 *   temperature 61                 each value the GPU has; one left out is
 *   thresholds 90 95               NOT_SUPPORTED ("-" too): slowdown, shutdown
 *   fans 45 50                     percent, one per fan
 *   power 215500 450000            milliwatts: usage, enforced limit
 *   energy 123456789               millijoules
 *   clocks 2520 2535 10501 1950    MHz: graphics, SM, memory, video
 *   utilization 87 42              percent: GPU, memory
 *   memory 25757220864 6442450944  bytes: total, used
 *   reasons 0x24                   the clock-event reason mask
 *   slow nvmlDeviceGetPowerUsage 2000 slow-power
 *                                  that call takes 2000 ms while the file
 *                                  slow-power exists in the control folder
 *   lost lost-gpu                  every call gives GPU_IS_LOST while it does
 *
 * RIGWATCH_NVML_STANDIN_CONTROL names the control folder; calls.log there
 * gets a line per call, "<bus ID or -> <function>", and a slow call another,
 * "<bus ID> <function> returned", as it returns.
 */
#define _POSIX_C_SOURCE 200809L
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

enum {
  SUCCESS = 0,
  NOT_SUPPORTED = 3,
  NOT_FOUND = 6,
  INVALID_ARGUMENT = 2,
  UNINITIALIZED = 1,
  GPU_IS_LOST = 15
};
enum { MAX_GPUS = 8, MAX_FANS = 4, TEXT = 128 };

struct value {
  int supported;
  unsigned long long number;
};

struct gpu {
  char bus_id[32];
  char name[TEXT];
  struct value temperature, slowdown, shutdown, power, power_limit, energy, reasons;
  struct value clocks[4], utilization[2], memory[2];
  struct value fans[MAX_FANS];
  unsigned fan_count;
  char slow_function[TEXT];
  long slow_ms;
  char slow_when[TEXT];
  char lost_when[TEXT];
};

typedef struct {
  unsigned int gpu, memory;
} utilization_t;
typedef struct {
  unsigned long long total, free, used;
} memory_t;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static struct gpu gpus[MAX_GPUS];
static unsigned gpu_count;
static int init_result;
/* Starts and shutdowns come from any thread, as NVML's do. */
static _Atomic int inits;

/* Looked up once: the benchmark's calls should cost what NVML's own
   bookkeeping might, not an environment search each. */
static const char* control_dir;
static pthread_once_t control_once = PTHREAD_ONCE_INIT;
static void find_control(void) { control_dir = getenv("RIGWATCH_NVML_STANDIN_CONTROL"); }
static const char* control(void) {
  pthread_once(&control_once, find_control);
  return control_dir;
}

static int control_file_exists(const char* name) {
  char path[512];
  if (name[0] == '\0' || control() == NULL) return 0;
  snprintf(path, sizeof path, "%s/%s", control(), name);
  return access(path, F_OK) == 0;
}

static void log_call(const char* bus_id, const char* function) {
  char path[512];
  FILE* file;
  if (control() == NULL) return;
  snprintf(path, sizeof path, "%s/calls.log", control());
  pthread_mutex_lock(&lock);
  file = fopen(path, "a");
  if (file != NULL) {
    fprintf(file, "%s %s\n", bus_id, function);
    fclose(file);
  }
  pthread_mutex_unlock(&lock);
}

static void read_values(char* rest, struct value* values, unsigned most, unsigned* count) {
  unsigned index = 0;
  for (char* word = strtok(rest, " \t\n"); word != NULL && index < most;
       word = strtok(NULL, " \t\n"), ++index) {
    values[index].supported = strcmp(word, "-") != 0;
    values[index].number = strtoull(word, NULL, 0);
  }
  if (count != NULL) *count = index;
}

static void read_scenario(void) {
  const char* path = getenv("RIGWATCH_NVML_STANDIN_SCENARIO");
  FILE* file = path != NULL ? fopen(path, "r") : NULL;
  char line[512];
  struct gpu* gpu = NULL;
  memset(gpus, 0, sizeof gpus);
  gpu_count = 0;
  init_result = SUCCESS;
  if (file == NULL) return;
  while (fgets(line, sizeof line, file) != NULL) {
    char key[64] = "";
    int used = 0;
    char* rest;
    if (sscanf(line, "%63s %n", key, &used) < 1 || key[0] == '#') continue;
    rest = line + used;
    rest[strcspn(rest, "\n")] = '\0';
    if (strcmp(key, "init_fails") == 0) {
      init_result = atoi(rest);
    } else if (strcmp(key, "gpu") == 0 && gpu_count < MAX_GPUS) {
      gpu = &gpus[gpu_count++];
      snprintf(gpu->bus_id, sizeof gpu->bus_id, "%s", rest);
    } else if (gpu == NULL) {
      continue;
    } else if (strcmp(key, "name") == 0) {
      snprintf(gpu->name, sizeof gpu->name, "%s", rest);
    } else if (strcmp(key, "temperature") == 0) {
      read_values(rest, &gpu->temperature, 1, NULL);
    } else if (strcmp(key, "thresholds") == 0) {
      struct value both[2] = {{0, 0}, {0, 0}};
      read_values(rest, both, 2, NULL);
      gpu->slowdown = both[0];
      gpu->shutdown = both[1];
    } else if (strcmp(key, "fans") == 0) {
      read_values(rest, gpu->fans, MAX_FANS, &gpu->fan_count);
    } else if (strcmp(key, "power") == 0) {
      struct value both[2] = {{0, 0}, {0, 0}};
      read_values(rest, both, 2, NULL);
      gpu->power = both[0];
      gpu->power_limit = both[1];
    } else if (strcmp(key, "energy") == 0) {
      read_values(rest, &gpu->energy, 1, NULL);
    } else if (strcmp(key, "clocks") == 0) {
      read_values(rest, gpu->clocks, 4, NULL);
    } else if (strcmp(key, "utilization") == 0) {
      read_values(rest, gpu->utilization, 2, NULL);
    } else if (strcmp(key, "memory") == 0) {
      read_values(rest, gpu->memory, 2, NULL);
    } else if (strcmp(key, "reasons") == 0) {
      read_values(rest, &gpu->reasons, 1, NULL);
    } else if (strcmp(key, "slow") == 0) {
      sscanf(rest, "%127s %ld %127s", gpu->slow_function, &gpu->slow_ms, gpu->slow_when);
    } else if (strcmp(key, "lost") == 0) {
      sscanf(rest, "%127s", gpu->lost_when);
    }
  }
  fclose(file);
}

/* Every call on a GPU: logged, slowed and lost as the scenario says. */
static int enter(const struct gpu* gpu, const char* function) {
  if (gpu == NULL) return INVALID_ARGUMENT;
  log_call(gpu->bus_id, function);
  if (inits == 0) return UNINITIALIZED;
  if (gpu->lost_when[0] != '\0' && control_file_exists(gpu->lost_when)) return GPU_IS_LOST;
  if (strcmp(gpu->slow_function, function) == 0 &&
      (gpu->slow_when[0] == '\0' || control_file_exists(gpu->slow_when))) {
    struct timespec pause = {gpu->slow_ms / 1000, (gpu->slow_ms % 1000) * 1000000L};
    char returned[TEXT + 16];
    nanosleep(&pause, NULL);
    snprintf(returned, sizeof returned, "%s returned", function);
    log_call(gpu->bus_id, returned);
  }
  return SUCCESS;
}

static int give(struct value value, unsigned int* into) {
  if (into == NULL) return INVALID_ARGUMENT;
  if (!value.supported) return NOT_SUPPORTED;
  *into = (unsigned int)value.number;
  return SUCCESS;
}

static int give_counter(struct value value, unsigned long long* into) {
  if (into == NULL) return INVALID_ARGUMENT;
  if (!value.supported) return NOT_SUPPORTED;
  *into = value.number;
  return SUCCESS;
}

#define ENTER(device, name)                         \
  const struct gpu* gpu = (const struct gpu*)device; \
  int entered = enter(gpu, name);                    \
  if (entered != SUCCESS) return entered

/* The build without nvmlInit_v2 has the first version's name only, as a
   library older than the provider asks for would. */
#ifdef STANDIN_WITHOUT_INIT_V2
#define INIT_NAME nvmlInit
#else
#define INIT_NAME nvmlInit_v2
#endif
EXPORT int INIT_NAME(void) {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  log_call("-", "nvmlInit_v2");
  pthread_once(&once, read_scenario);
  if (init_result != SUCCESS) return init_result;
  ++inits;
  return SUCCESS;
}

EXPORT int nvmlShutdown(void) {
  log_call("-", "nvmlShutdown");
  if (inits == 0) return UNINITIALIZED;
  --inits;
  return SUCCESS;
}

EXPORT int nvmlDeviceGetHandleByPciBusId_v2(const char* bus_id, void** device) {
  log_call(bus_id, "nvmlDeviceGetHandleByPciBusId_v2");
  if (inits == 0) return UNINITIALIZED;
  for (unsigned index = 0; index < gpu_count; ++index) {
    if (strcmp(gpus[index].bus_id, bus_id) == 0) {
      *device = &gpus[index];
      return SUCCESS;
    }
  }
  return NOT_FOUND;
}

EXPORT int nvmlDeviceGetName(void* device, char* name, unsigned int length) {
  ENTER(device, "nvmlDeviceGetName");
  if (name == NULL || length == 0) return INVALID_ARGUMENT;
  snprintf(name, length, "%s", gpu->name);
  return SUCCESS;
}

EXPORT int nvmlDeviceGetTemperature(void* device, int sensor, unsigned int* value) {
  ENTER(device, "nvmlDeviceGetTemperature");
  return sensor == 0 ? give(gpu->temperature, value) : INVALID_ARGUMENT;
}

EXPORT int nvmlDeviceGetTemperatureThreshold(void* device, int kind, unsigned int* value) {
  ENTER(device, "nvmlDeviceGetTemperatureThreshold");
  if (kind == 0) return give(gpu->shutdown, value);
  if (kind == 1) return give(gpu->slowdown, value);
  return NOT_SUPPORTED;
}

EXPORT int nvmlDeviceGetNumFans(void* device, unsigned int* count) {
  ENTER(device, "nvmlDeviceGetNumFans");
  if (gpu->fan_count == 0) return NOT_SUPPORTED;
  *count = gpu->fan_count;
  return SUCCESS;
}

EXPORT int nvmlDeviceGetFanSpeed_v2(void* device, unsigned int fan, unsigned int* speed) {
  ENTER(device, "nvmlDeviceGetFanSpeed_v2");
  return fan < gpu->fan_count ? give(gpu->fans[fan], speed) : INVALID_ARGUMENT;
}

EXPORT int nvmlDeviceGetPowerUsage(void* device, unsigned int* milliwatts) {
  ENTER(device, "nvmlDeviceGetPowerUsage");
  return give(gpu->power, milliwatts);
}

EXPORT int nvmlDeviceGetEnforcedPowerLimit(void* device, unsigned int* milliwatts) {
  ENTER(device, "nvmlDeviceGetEnforcedPowerLimit");
  return give(gpu->power_limit, milliwatts);
}

EXPORT int nvmlDeviceGetTotalEnergyConsumption(void* device, unsigned long long* millijoules) {
  ENTER(device, "nvmlDeviceGetTotalEnergyConsumption");
  return give_counter(gpu->energy, millijoules);
}

EXPORT int nvmlDeviceGetClockInfo(void* device, int type, unsigned int* megahertz) {
  ENTER(device, "nvmlDeviceGetClockInfo");
  return type >= 0 && type < 4 ? give(gpu->clocks[type], megahertz) : INVALID_ARGUMENT;
}

EXPORT int nvmlDeviceGetUtilizationRates(void* device, utilization_t* rates) {
  ENTER(device, "nvmlDeviceGetUtilizationRates");
  if (!gpu->utilization[0].supported) return NOT_SUPPORTED;
  rates->gpu = (unsigned int)gpu->utilization[0].number;
  rates->memory = (unsigned int)gpu->utilization[1].number;
  return SUCCESS;
}

EXPORT int nvmlDeviceGetMemoryInfo(void* device, memory_t* memory) {
  ENTER(device, "nvmlDeviceGetMemoryInfo");
  if (!gpu->memory[0].supported) return NOT_SUPPORTED;
  memory->total = gpu->memory[0].number;
  memory->used = gpu->memory[1].number;
  memory->free = memory->total - memory->used;
  return SUCCESS;
}

/* Under the name older drivers give it, so that the provider's fallback to
   it is what the tests go through. */
EXPORT int nvmlDeviceGetCurrentClocksThrottleReasons(void* device, unsigned long long* mask) {
  ENTER(device, "nvmlDeviceGetCurrentClocksThrottleReasons");
  return give_counter(gpu->reasons, mask);
}
