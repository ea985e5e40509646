// The eight Boughs, in the engine's order, and how an end is named.

export const BOUGHS = [
  ['BOUGH_VITALITY', 'health, safety and livelihood'],
  ['BOUGH_POLITEIA', 'fair institutions and public life'],
  ['BOUGH_CHARACTER', 'who you are working to be'],
  ['BOUGH_DIALECTIC', 'friendship and belonging'],
  ['BOUGH_CARE', 'those who depend on you'],
  ['BOUGH_MASTERY', 'skills, craft and work'],
  ['BOUGH_AESTHETICS', 'making and enjoying beauty'],
  ['BOUGH_UNDERSTANDING', 'making sense of the world'],
].map(([id, holds]) => ({ id, holds, name: endName(id) }));

export const BOUGH_OPTIONS = BOUGHS.map(({ id, name, holds }) => [id, `${name}: ${holds}`]);

/** "Care" for BOUGH_CARE and "Justice" for ROOT_JUSTICE; any other id stays as it is. */
export function endName(id) {
  return id.replace(/^(?:ROOT|BOUGH)_(.)(.*)$/, (_, first, rest) => first + rest.toLowerCase());
}
