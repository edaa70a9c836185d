// Types of spawn.mjs for the interface's tests.
export interface SpawnedWorkspaceStandin {
  url: string;
  controlKey: string;
  pid: number;
  control<T = unknown>(name: string, body?: object): Promise<T>;
  stop(): Promise<void>;
}

export function controlCall<T = unknown>(
  url: string,
  controlKey: string,
  name: string,
  body?: object,
): Promise<T>;

export function spawnWorkspaceStandin(options: {
  origins: string[];
}): Promise<SpawnedWorkspaceStandin>;
