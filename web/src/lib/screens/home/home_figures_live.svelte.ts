// Home's figures as one object whose every field follows only its own group:
// each group of FIGURE_PARTS is a derived value of its own, so an answer
// recomputes just the groups that read it, and a card or line that reads a
// field redraws only when that field's group changed.
import { untrack } from 'svelte';
import { FIGURE_PARTS, answerOf, type Answers, type HomeContext, type HomeFigures } from './home_model';

/** Call while a component is being set up; the figures live as long as it does. */
export function liveFigures(answers: Answers, ctx: HomeContext): HomeFigures {
  const q = answerOf(answers);
  const f = {} as HomeFigures;
  for (const part of FIGURE_PARTS) {
    const value = $derived(part(q, ctx));
    // A group always gives the same fields, whatever its answers.
    for (const key of Object.keys(untrack(() => value))) {
      Object.defineProperty(f, key, { get: () => value[key as keyof HomeFigures], enumerable: true });
    }
  }
  return f;
}
